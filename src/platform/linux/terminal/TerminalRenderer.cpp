#include "platform/linux/terminal/TerminalRenderer.h"

#include <algorithm>

#include "platform/Cp437.h"

namespace tarvole {

TerminalRenderer::TerminalRenderer(const TerminalCapabilities& caps, bool colour, int width, int rows)
    : caps_(caps), colour_(colour), width_(std::max(width, 1)), rows_(0) {
  Fit(std::max(rows, 1));
}

void TerminalRenderer::Fit(int rows) {
  const auto cells = static_cast<std::size_t>(rows * TextScreen::kColumns);
  model_.resize(cells, Cell{});
  shown_.resize(cells);
  owned_.resize(cells, false);
  rows_ = rows;
}

void TerminalRenderer::Resize(int width, int rows) {
  width_ = std::max(width, 1);
  Fit(std::max(rows, 1));
  Forget();
}

void TerminalRenderer::Forget() {
  std::fill(shown_.begin(), shown_.end(), std::nullopt);
  pen_.reset();
  cursorRow_ = cursorColumn_ = 0;
}

void TerminalRenderer::OwnAll() { std::fill(owned_.begin(), owned_.end(), true); }

void TerminalRenderer::Restore(const Snapshot& snapshot) {
  if (snapshot.model.size() != model_.size()) return;
  model_ = snapshot.model;
  shown_ = snapshot.shown;
  owned_ = snapshot.owned;
  pen_.reset();
  cursorRow_ = cursorColumn_ = 0;
}

int TerminalRenderer::LowestOwnedRow() const {
  for (int row = rows_; row >= 1; --row) {
    for (int column = 1; column <= TextScreen::kColumns; ++column) {
      if (owned_[Index(column, row)]) return row;
    }
  }
  return 0;
}

void TerminalRenderer::MoveTo(int row, int column, std::string& out) {
  if (row == cursorRow_ && column == cursorColumn_) return;
  out += caps_.MoveTo(row, column);
  cursorRow_ = row;
  cursorColumn_ = column;
}

void TerminalRenderer::Update(const TextScreen& model, std::string& out, bool moveCursor) {
  const int rows = std::min(rows_, model.Rows());
  const int columns = std::min(width_, TextScreen::kColumns);
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= TextScreen::kColumns; ++column) {
      const std::size_t i = Index(column, row);
      const Cell& cell = model.At(column, row);
      if (!(cell == model_[i])) {
        owned_[i] = true;
        model_[i] = cell;
      }
      if (column > columns || !owned_[i] || shown_[i] == cell) continue;
      // With autowrap on and no delayed wrap, the last cell of the last row
      // would scroll the whole terminal: it stays unwritten.
      if (caps_.autowrap && !caps_.eatsNewline && caps_.autowrapOff.empty() && row == rows_ &&
          column == width_) {
        continue;
      }
      MoveTo(row, column, out);
      if (colour_) {
        out += AttributeChange(caps_, pen_, cell.attribute);
        pen_ = cell.attribute;
      }
      AppendGlyphUtf8(out, cell.character);
      shown_[i] = cell;
      // After the last column the terminal's cursor is wherever its wrap rules
      // put it: ask for an explicit move next time.
      if (column < width_) {
        ++cursorColumn_;
      } else {
        cursorRow_ = cursorColumn_ = 0;
      }
    }
  }
  if (moveCursor) {
    MoveTo(std::min(model.CursorRow(), rows_), std::min(model.CursorColumn(), width_), out);
  }
}

void TerminalRenderer::ScrollUp(const TextScreen& model, std::string& out) {
  Update(model, out, false);
  MoveTo(rows_, 1, out);
  // The terminal fills the new line with its pen's background. Blanks in the
  // start-up attribute are the terminal's own blanks (its default colours), as
  // the cells the program never wrote; any other colour is set and painted.
  const std::uint8_t blank = model.Attribute();
  const bool plain = blank == model.StartupAttribute();
  if (colour_) {
    if (plain) {
      if (pen_) out += caps_.resetAttributes;
      pen_.reset();
    } else {
      out += AttributeChange(caps_, pen_, blank);
      pen_ = blank;
    }
  }
  out += '\n';
  cursorRow_ = cursorColumn_ = 0;
  const auto width = static_cast<std::ptrdiff_t>(TextScreen::kColumns);
  std::move(model_.begin() + width, model_.end(), model_.begin());
  std::move(shown_.begin() + width, shown_.end(), shown_.begin());
  std::move(owned_.begin() + width, owned_.end(), owned_.begin());
  const std::size_t last = Index(1, rows_);
  for (std::size_t i = last; i < model_.size(); ++i) {
    model_[i] = Cell{' ', blank};
    if (plain || !colour_) {
      shown_[i] = model_[i];
      owned_[i] = false;
    } else {
      shown_[i].reset();
      owned_[i] = true;
    }
  }
}

}  // namespace tarvole
