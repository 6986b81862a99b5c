#include "platform/linux/terminal/TerminalRenderer.h"

#include <algorithm>
#include <cstring>

namespace tarvole {
namespace {

constexpr TerminalRenderer::Look kBlank{};
// Below this many blanks a line's end is cheaper written than erased.
constexpr int kEraseAtLeast = 4;

}  // namespace

TerminalRenderer::TerminalRenderer(const TerminalCapabilities& caps, bool colour, int width, int rows,
                                   const TerminalCharset& charset)
    : caps_(caps), charset_(charset), colour_(colour && caps.colours > 0), width_(std::max(width, 1)), rows_(0) {
  Fit(std::max(rows, 1));
}

void TerminalRenderer::Fit(int rows) {
  const auto cells = static_cast<std::size_t>(rows * TextScreen::kColumns);
  model_.resize(cells, kBlank);
  shown_.resize(cells);
  owned_.resize(cells, 0);
  copyCells_.resize(cells);
  copyWritten_.resize(cells, 0);
  copied_.resize(static_cast<std::size_t>(rows) + 1, 0);
  ownedBeyond_.resize(static_cast<std::size_t>(rows) + 1, false);
  beyondDirty_.resize(static_cast<std::size_t>(rows) + 1, false);
  seen_.resize(static_cast<std::size_t>(rows) + 1, 0);
  drawn_.resize(static_cast<std::size_t>(rows) + 1, 0);
  rows_ = rows;
  Unsee();
}

void TerminalRenderer::Resize(int width, int rows) {
  const bool all = std::all_of(owned_.begin(), owned_.end(), [](std::uint8_t b) { return b != 0; });
  width_ = std::max(width, 1);
  Fit(std::max(rows, 1));
  if (all) OwnAll();
  Forget();
}

void TerminalRenderer::Forget() {
  std::fill(shown_.begin(), shown_.end(), std::nullopt);
  beyondDirty_ = ownedBeyond_;
  pen_.reset();
  lineDrawing_.reset();
  cursorRow_ = cursorColumn_ = 0;
  Unsee();
}

void TerminalRenderer::OwnAll() {
  std::fill(owned_.begin(), owned_.end(), std::uint8_t{1});
  for (std::size_t row = 1; row < ownedBeyond_.size(); ++row) {
    if (!ownedBeyond_[row]) beyondDirty_[row] = true;
    ownedBeyond_[row] = true;
  }
  CountAllDrawn();
  Unsee();
}

void TerminalRenderer::Adopt(const TextScreen& model) {
  for (int row = 1; row <= rows_; ++row) {
    for (int column = 1; column <= TextScreen::kColumns; ++column) {
      const std::size_t i = Index(column, row);
      model_[i] = row <= model.Rows() ? Want(model.At(column, row), model.Written(column, row), model) : kBlank;
      shown_[i] = model_[i];
    }
  }
  std::fill(owned_.begin(), owned_.end(), std::uint8_t{0});
  std::fill(ownedBeyond_.begin(), ownedBeyond_.end(), false);
  std::fill(beyondDirty_.begin(), beyondDirty_.end(), false);
  std::fill(drawn_.begin(), drawn_.end(), 0);
  pen_.reset();
  lineDrawing_.reset();
  cursorRow_ = cursorColumn_ = 0;
  anchored_ = true;
  Unsee();
}

bool TerminalRenderer::Restore(const Snapshot& snapshot) {
  if (snapshot.model.size() != model_.size() || snapshot.ownedBeyond.size() != ownedBeyond_.size()) return false;
  model_ = snapshot.model;
  shown_ = snapshot.shown;
  owned_ = snapshot.owned;
  ownedBeyond_ = snapshot.ownedBeyond;
  anchored_ = snapshot.anchored;
  std::fill(beyondDirty_.begin(), beyondDirty_.end(), false);
  pen_.reset();
  lineDrawing_.reset();
  cursorRow_ = cursorColumn_ = 0;
  CountAllDrawn();
  Unsee();
  return true;
}

void TerminalRenderer::CountDrawn(int row) {
  bool drawn = false;
  for (int column = 1; column <= TextScreen::kColumns && !drawn; ++column) {
    const std::size_t i = Index(column, row);
    drawn = owned_[i] != 0 && !(model_[i] == kBlank);
  }
  drawn_[static_cast<std::size_t>(row)] = drawn ? 1 : 0;
}

void TerminalRenderer::CountAllDrawn() {
  for (int row = 1; row <= rows_; ++row) CountDrawn(row);
}

int TerminalRenderer::LowestDrawnRow() const {
  for (int row = rows_; row >= 1; --row) {
    if (drawn_[static_cast<std::size_t>(row)] != 0) return row;
  }
  return 0;
}

TerminalRenderer::Look TerminalRenderer::Want(const Cell& cell, bool written, const TextScreen& model) const {
  if (!colour_) return {GlyphWithoutColour(cell), kTerminalPen};
  if (!written && model.IsStartupBlank(cell)) return {cell.character, kTerminalPen};
  return {cell.character, cell.attribute};
}

const std::string& TerminalRenderer::AbsoluteMove(int row, int column) const {
  for (const KnownMove& move : moves_) {
    if (move.row == row && move.column == column) return move.bytes;
  }
  KnownMove& move = moves_[nextMove_];
  nextMove_ = (nextMove_ + 1) % moves_.size();
  move = {row, column, caps_.MoveTo(row, column)};
  return move.bytes;
}

// The shortest way along the cursor's row to `column`.
void TerminalRenderer::ColumnMove(int column, std::string& out) const {
  if (column == cursorColumn_) return;
  std::string best = caps_.carriageReturn;
  if (column > 1) best += caps_.WithParameter(caps_.rightBy, column - 1);
  const auto consider = [&best](std::string candidate) {
    if (!candidate.empty() && candidate.size() < best.size()) best = std::move(candidate);
  };
  if (cursorColumn_ != 0 && column > cursorColumn_) consider(caps_.WithParameter(caps_.rightBy, column - cursorColumn_));
  if (cursorColumn_ != 0 && column < cursorColumn_) consider(caps_.WithParameter(caps_.leftBy, cursorColumn_ - column));
  if (best.size() > 4) consider(caps_.WithParameter(caps_.columnAddress, column));
  out += best;
}

std::string TerminalRenderer::MoveFromCursor(int row, int column) const {
  if (cursorRow_ == 0 || !caps_.HasRelativeMoves()) return AbsoluteMove(row, column);
  std::string out;
  if (row < cursorRow_) out += caps_.WithParameter(caps_.upBy, cursorRow_ - row);
  if (row > cursorRow_) out += caps_.WithParameter(caps_.downBy, row - cursorRow_);
  ColumnMove(column, out);
  // Where the rows are the terminal's, the place itself may be said shorter;
  // no such move is under six bytes.
  if (!anchored_ || out.size() < 6) return out;
  const std::string& absolute = AbsoluteMove(row, column);
  return absolute.size() <= out.size() ? absolute : out;
}

void TerminalRenderer::MoveTo(int row, int column, std::string& out) {
  if (row == cursorRow_ && column == cursorColumn_) return;
  out += MoveFromCursor(row, column);
  cursorRow_ = row;
  cursorColumn_ = column;
}

// With autowrap off, or a wrap that waits for the next character, the cursor
// stays on its row; otherwise it went to the next one, or scrolled the terminal.
void TerminalRenderer::AfterLastColumn() {
  cursorColumn_ = 0;
  if (caps_.autowrap && !caps_.eatsNewline && caps_.autowrapOff.empty()) cursorRow_ = 0;
}

void TerminalRenderer::SetPen(Pen pen, std::string& out) {
  if (!colour_ || (pen_ && *pen_ == pen)) return;
  bool reset = true;
  if (pen == kTerminalPen) {
    // The terminal's reset may choose the ASCII set as well as the SGR reset.
    // A known pen means a full reset went out since the terminal was last
    // unknown; where the console never leaves the ASCII set, the SGR does.
    const bool asciiSure = pen_.has_value() && !charset_.UsesLineDrawing();
    const std::size_t sgr = SgrJoiner::SgrStart(caps_.resetAttributes);
    if (asciiSure && sgr != std::string::npos) {
      out.append(caps_.resetAttributes, sgr);
    } else {
      out += caps_.resetAttributes;
    }
  } else {
    out += AttributeChange(caps_, pen_, static_cast<std::uint8_t>(pen), &reset);
  }
  // A reset leaves the line-drawing set on some terminals, not on others.
  if (reset) lineDrawing_.reset();
  pen_ = pen;
}

void TerminalRenderer::PlainPen(std::string& out) {
  SetPen(kTerminalPen, out);
  if (charset_.UsesLineDrawing() && lineDrawing_.value_or(true)) {
    out += caps_.leaveLineDrawing;
    lineDrawing_ = false;
  }
}

void TerminalRenderer::Put(const Look& look, std::string& out) {
  SetPen(look.pen, out);
  const TerminalCharset::Glyph& glyph = charset_.Of(look.glyph);
  if (charset_.UsesLineDrawing() && lineDrawing_ != glyph.lineDrawing) {
    out += glyph.lineDrawing ? caps_.enterLineDrawing : caps_.leaveLineDrawing;
    lineDrawing_ = glyph.lineDrawing;
  }
  out += glyph.bytes.View();
}

// With autowrap on and no delayed wrap, the last cell of the last row would
// scroll the whole terminal: it stays unwritten.
bool TerminalRenderer::SkipsCell(int row, int column) const {
  return caps_.autowrap && !caps_.eatsNewline && caps_.autowrapOff.empty() && row == rows_ && column == width_;
}

void TerminalRenderer::UpdateRow(int row, std::string& out) {
  const int visible = std::min(width_, TextScreen::kColumns);
  const auto r = static_cast<std::size_t>(row);
  // Where the row ends in the terminal's own blanks, one erase does, and it
  // also clears what a reflow left past column 80.
  int eraseFrom = 0;
  if (!caps_.clearToLineEnd.empty() && (width_ <= TextScreen::kColumns || ownedBeyond_[r])) {
    int from = TextScreen::kColumns + 1;
    while (from > 1 && owned_[Index(from - 1, row)] != 0 && model_[Index(from - 1, row)] == kBlank) --from;
    int stale = 0;
    for (int column = from; column <= visible; ++column) stale += shown_[Index(column, row)] == kBlank ? 0 : 1;
    const bool beyond = width_ > TextScreen::kColumns && beyondDirty_[r];
    if (from <= visible && (stale >= kEraseAtLeast || (stale > 0 && beyond))) eraseFrom = from;
  }
  const int last = eraseFrom != 0 ? eraseFrom - 1 : visible;
  for (int column = 1; column <= last; ++column) {
    const std::size_t i = Index(column, row);
    if (owned_[i] == 0 || shown_[i] == model_[i] || SkipsCell(row, column)) continue;
    GoToCell(row, column, out);
    Put(model_[i], out);
    shown_[i] = model_[i];
    // After the last column the terminal's cursor is wherever its wrap rules
    // put it: ask for an explicit move next time.
    if (column < width_) {
      ++cursorColumn_;
    } else {
      AfterLastColumn();
    }
  }
  if (eraseFrom != 0) {
    MoveTo(row, eraseFrom, out);
    PlainPen(out);
    out += caps_.clearToLineEnd;
    for (int column = eraseFrom; column <= visible; ++column) shown_[Index(column, row)] = kBlank;
    if (ownedBeyond_[r]) beyondDirty_[r] = false;
  }
  if (width_ > TextScreen::kColumns && beyondDirty_[r] && ownedBeyond_[r]) ClearBeyondColumn80(row, out);
}

// To a cell about to be sent: by the move there, or by writing again the
// cells before it where they cost fewer bytes.
void TerminalRenderer::GoToCell(int row, int column, std::string& out) {
  if (row == cursorRow_ && column == cursorColumn_) return;
  const std::string move = MoveFromCursor(row, column);
  if (!RewriteGap(row, column, move.size(), out)) out += move;
  cursorRow_ = row;
  cursorColumn_ = column;
}

// A few cells between the cursor and the next one to send, shown already in
// the pen and character set the terminal is in, cost fewer bytes written
// again than a move of `moveBytes` over them.
bool TerminalRenderer::RewriteGap(int row, int column, std::size_t moveBytes, std::string& out) const {
  if (row != cursorRow_ || cursorColumn_ == 0 || column <= cursorColumn_ || (colour_ && !pen_)) return false;
  // No move is longer than this.
  constexpr std::size_t kLongestWorthIt = 8;
  std::string gap;
  for (int c = cursorColumn_; c < column; ++c) {
    const std::size_t i = Index(c, row);
    const Look& want = model_[i];
    if (!shown_[i] || !(*shown_[i] == want) || (colour_ && want.pen != *pen_) || SkipsCell(row, c)) return false;
    const TerminalCharset::Glyph& glyph = charset_.Of(want.glyph);
    if (charset_.UsesLineDrawing() && lineDrawing_ != glyph.lineDrawing) return false;
    gap += glyph.bytes.View();
    if (gap.size() >= kLongestWorthIt) return false;
  }
  if (gap.size() >= moveBytes) return false;
  out += gap;
  return true;
}

void TerminalRenderer::ClearBeyondColumn80(int row, std::string& out) {
  MoveTo(row, TextScreen::kColumns + 1, out);
  PlainPen(out);
  if (!caps_.clearToLineEnd.empty()) {
    out += caps_.clearToLineEnd;
  } else {
    int end = width_;
    if (SkipsCell(row, end)) --end;
    out.append(static_cast<std::size_t>(std::max(0, end - TextScreen::kColumns)), ' ');
    AfterLastColumn();
  }
  beyondDirty_[static_cast<std::size_t>(row)] = false;
}

bool TerminalRenderer::TakeRow(const TextScreen& model, int row) {
  const Cell* cells = model.RowCells(row);
  const std::uint8_t* written = model.RowWritten(row);
  const std::size_t first = Index(1, row);
  bool stale = false;
  for (std::size_t column = 0; column < TextScreen::kColumns; ++column) {
    const std::size_t i = first + column;
    const Look look = Want(cells[column], written[column] != 0, model);
    // A cell the program changed or wrote is its own from then on.
    if (!(look == model_[i]) || written[column] != 0) {
      model_[i] = look;
      owned_[i] = 1;
    }
    stale = stale || (owned_[i] != 0 && !(shown_[i] == look));
  }
  CountDrawn(row);
  Copy(model, row);
  return stale;
}

bool TerminalRenderer::SameAsCopy(const TextScreen& model, int row) const {
  if (copied_[static_cast<std::size_t>(row)] == 0) return false;
  const std::size_t first = Index(1, row);
  constexpr auto width = static_cast<std::size_t>(TextScreen::kColumns);
  static_assert(sizeof(Cell) == 2, "cells compared as bytes");
  return std::memcmp(model.RowCells(row), &copyCells_[first], width * sizeof(Cell)) == 0 &&
         std::memcmp(model.RowWritten(row), &copyWritten_[first], width) == 0;
}

void TerminalRenderer::Copy(const TextScreen& model, int row) {
  const std::size_t first = Index(1, row);
  constexpr auto width = static_cast<std::size_t>(TextScreen::kColumns);
  std::copy(model.RowCells(row), model.RowCells(row) + width, copyCells_.begin() + first);
  std::copy(model.RowWritten(row), model.RowWritten(row) + width, copyWritten_.begin() + first);
  copied_[static_cast<std::size_t>(row)] = 1;
}

void TerminalRenderer::Update(const TextScreen& model, std::string& out, bool moveCursor) {
  const int rows = std::min(rows_, model.Rows());
  for (int row = 1; row <= rows; ++row) {
    const auto r = static_cast<std::size_t>(row);
    const bool beyond = width_ > TextScreen::kColumns && beyondDirty_[r];
    // A row unchanged since the last look, which the terminal then showed as
    // well as it can, needs nothing; the monitor's passes change two or three.
    const std::uint64_t stamp = model.RowStamp(row);
    const bool unchanged = !beyond && (stamp == seen_[r] || SameAsCopy(model, row));
    seen_[r] = stamp;
    if (unchanged) continue;
    if (TakeRow(model, row) || beyond) UpdateRow(row, out);
  }
  if (moveCursor) {
    MoveTo(std::min(model.CursorRow(), rows_), std::min(model.CursorColumn(), width_), out);
  }
}

void TerminalRenderer::ScrollUp(const TextScreen& model, std::string& out) {
  Update(model, out, false);
  MoveTo(rows_, 1, out);
  // The terminal fills the new line with its pen's background. A line scrolled
  // in on the start-up background is the terminal's own blank line, as the
  // cells the program never wrote; any other background is set and painted.
  const std::uint8_t attribute = model.Attribute();
  const bool plain = !colour_ || model.OnStartupBackground(attribute);
  const Look blank = plain ? kBlank : Look{' ', attribute};
  SetPen(blank.pen, out);
  out += '\n';
  // Column 1 whether or not the terminal adds a carriage return: the cursor
  // was there already.
  cursorRow_ = rows_;
  cursorColumn_ = 1;
  const auto width = static_cast<std::ptrdiff_t>(TextScreen::kColumns);
  std::move(model_.begin() + width, model_.end(), model_.begin());
  std::move(shown_.begin() + width, shown_.end(), shown_.begin());
  std::move(owned_.begin() + width, owned_.end(), owned_.begin());
  std::move(copyCells_.begin() + width, copyCells_.end(), copyCells_.begin());
  std::move(copyWritten_.begin() + width, copyWritten_.end(), copyWritten_.begin());
  std::move(copied_.begin() + 2, copied_.end(), copied_.begin() + 1);
  copied_[static_cast<std::size_t>(rows_)] = 0;
  // The bottom row may have kept its last cell back (SkipsCell): one row up,
  // it can be written now.
  if (rows_ > 1) copied_[static_cast<std::size_t>(rows_ - 1)] = 0;
  std::move(ownedBeyond_.begin() + 2, ownedBeyond_.end(), ownedBeyond_.begin() + 1);
  std::move(beyondDirty_.begin() + 2, beyondDirty_.end(), beyondDirty_.begin() + 1);
  std::move(drawn_.begin() + 2, drawn_.end(), drawn_.begin() + 1);
  const std::size_t last = Index(1, rows_);
  for (std::size_t i = last; i < model_.size(); ++i) {
    model_[i] = blank;
    if (plain) {
      shown_[i] = blank;
      owned_[i] = 0;
    } else {
      shown_[i].reset();
      owned_[i] = 1;
    }
  }
  // A fresh line: nothing stands past column 80 but what the pen's background
  // may have painted there.
  ownedBeyond_[static_cast<std::size_t>(rows_)] = true;
  beyondDirty_[static_cast<std::size_t>(rows_)] = !plain;
  drawn_[static_cast<std::size_t>(rows_)] = plain ? 0 : 1;
  // Every stamp moves with the scroll; the copies moved with the rows.
  std::fill(seen_.begin(), seen_.end(), 0);
}

void TerminalRenderer::Cleared(const TextScreen& model, std::string& out) {
  // From now on the model's rows are the terminal's: the clear homes the
  // cursor, or every cell is painted at its own place.
  anchored_ = true;
  const bool plain = !colour_ || model.OnStartupBackground(model.Attribute());
  if (!plain || caps_.clearScreen.empty()) {
    OwnAll();
    cursorRow_ = cursorColumn_ = 0;
    return;
  }
  PlainPen(out);
  out += caps_.clearScreen;
  cursorRow_ = cursorColumn_ = 1;
  std::fill(model_.begin(), model_.end(), kBlank);
  std::fill(shown_.begin(), shown_.end(), kBlank);
  std::fill(owned_.begin(), owned_.end(), std::uint8_t{1});
  std::fill(ownedBeyond_.begin(), ownedBeyond_.end(), true);
  std::fill(beyondDirty_.begin(), beyondDirty_.end(), false);
  std::fill(drawn_.begin(), drawn_.end(), 0);
  Unsee();
}

}  // namespace tarvole
