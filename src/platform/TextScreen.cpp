#include "platform/TextScreen.h"

#include <algorithm>
#include <atomic>

namespace tarvole {
namespace {

// Shared by every screen, so that no two rows anywhere get the same stamp.
std::atomic<std::uint64_t> g_lastStamp{0};

}  // namespace

void RowStamps::Renew() {
  current_ = g_lastStamp.fetch_add(1, std::memory_order_relaxed) + 1;
  read_ = false;
}

void RowStamps::TouchAll() {
  Renew();
  std::fill(stamps_.begin(), stamps_.end(), current_);
}

void RowStamps::Resize(int rows) {
  stamps_.resize(static_cast<std::size_t>(rows));
  TouchAll();
}

TextScreen::TextScreen(int rows, std::uint8_t startupAttribute)
    : rows_(std::clamp(rows, 1, kMaxRows)),
      cells_(static_cast<std::size_t>(rows_ * kColumns), Cell{' ', startupAttribute}),
      written_(cells_.size(), 0),
      stamps_(rows_),
      attribute_(startupAttribute),
      startupAttribute_(startupAttribute) {}

void TextScreen::Resize(int rows) {
  rows = std::clamp(rows, 1, kMaxRows);
  if (!scrolling_) rows = std::max(rows, rows_);
  if (rows == rows_) return;
  cells_.resize(static_cast<std::size_t>(rows * kColumns), Cell{' ', startupAttribute_});
  written_.resize(cells_.size(), 0);
  rows_ = rows;
  row_ = std::min(row_, rows_);
  stamps_.Resize(rows_);
}

Text TextScreen::RowText(int row) const {
  Text text;
  text.reserve(kColumns);
  for (int c = 1; c <= kColumns; ++c) text.push_back(static_cast<char>(At(c, row).character));
  return text;
}

void TextScreen::MoveCursorTo(int column, int row) {
  if (column < 1 || column > kColumns || row < 1 || row > rows_) return;
  column_ = column;
  row_ = row;
}

void TextScreen::TakeStartupAttribute() {
  startupAttribute_ = static_cast<std::uint8_t>(cells_[Index(column_, row_)].attribute & 0x7F);
  attribute_ = startupAttribute_;
  // Which blanks show the screen's own colours may have changed anywhere.
  stamps_.TouchAll();
}

void TextScreen::NextRow() {
  if (row_ < rows_) {
    ++row_;
    return;
  }
  if (!scrolling_ && rows_ < kMaxRows) {
    // The new row is blank in the current attribute, as a scrolled-in row is.
    cells_.resize(cells_.size() + kColumns, Cell{' ', attribute_});
    written_.resize(cells_.size(), 0);
    ++rows_;
    ++row_;
    stamps_.Resize(rows_);
    return;
  }
  if (onScroll) onScroll();
  const auto width = static_cast<std::ptrdiff_t>(kColumns);
  std::move(cells_.begin() + width, cells_.end(), cells_.begin());
  std::fill(cells_.end() - width, cells_.end(), Cell{' ', attribute_});
  std::move(written_.begin() + width, written_.end(), written_.begin());
  std::fill(written_.end() - width, written_.end(), 0);
  ++scrolls_;
  stamps_.TouchAll();
}

bool TextScreen::Put(std::uint8_t byte) {
  switch (byte) {
    case 0x07:
      return true;
    case 0x08:
      if (column_ > 1) --column_;
      return false;
    case 0x0D:
      column_ = 1;
      return false;
    case 0x0A:
      NextRow();
      return false;
    default:
      break;
  }
  const std::size_t i = Index(column_, row_);
  const Cell cell{byte, attribute_};
  // The monitor writes its whole table again at every pass: a cell written
  // as it already was changes nothing a copy of the screen needs to see.
  if (!(cells_[i] == cell) || written_[i] == 0) {
    cells_[i] = cell;
    written_[i] = 1;
    stamps_.Touch(static_cast<std::size_t>(row_ - 1));
  }
  if (++column_ > kColumns) {
    column_ = 1;
    NextRow();
  }
  return false;
}

std::size_t TextScreen::PutText(std::string_view text) {
  std::size_t put = 0;
  while (put < text.size()) {
    if (Put(static_cast<std::uint8_t>(text[put++]))) break;
  }
  return put;
}

void TextScreen::Blank(int count) {
  for (int i = 0; i < count; ++i) {
    const std::size_t cell = Index(column_, row_);
    const Cell blank{' ', attribute_};
    if (!(cells_[cell] == blank) || written_[cell] != 0) {
      cells_[cell] = blank;
      written_[cell] = 0;
      stamps_.Touch(static_cast<std::size_t>(row_ - 1));
    }
    if (++column_ > kColumns) {
      column_ = 1;
      NextRow();
    }
  }
}

void TextScreen::LineEnd() {
  column_ = 1;
  NextRow();
}

void TextScreen::Clear() {
  std::fill(cells_.begin(), cells_.end(), Cell{' ', attribute_});
  std::fill(written_.begin(), written_.end(), 0);
  column_ = 1;
  row_ = 1;
  stamps_.TouchAll();
}

void TextScreen::Save(ScreenSaveArea& area) {
  area.fill(0);
  const int rows = std::min(rows_, kSavedRows);
  for (int i = 0; i < rows * kColumns; ++i) {
    area[static_cast<std::size_t>(2 * i)] = cells_[static_cast<std::size_t>(i)].character;
    area[static_cast<std::size_t>(2 * i + 1)] = cells_[static_cast<std::size_t>(i)].attribute;
  }
  savedWritten_.assign(written_.begin(), written_.begin() + rows * kColumns);
  saved_ = true;
}

void TextScreen::Restore(const ScreenSaveArea& area) {
  // Only the rows the screen had when it saved come back; an area this screen
  // never saved is put back whole, as the program's own cells.
  const int savedRows = saved_ ? static_cast<int>(savedWritten_.size()) / kColumns : kSavedRows;
  const int rows = std::min(rows_, savedRows);
  for (int i = 0; i < rows * kColumns; ++i) {
    const auto cell = static_cast<std::size_t>(i);
    cells_[cell] = Cell{area[2 * cell], area[2 * cell + 1]};
    written_[cell] = saved_ ? savedWritten_[cell] : 1;
  }
  stamps_.TouchAll();
}

}  // namespace tarvole
