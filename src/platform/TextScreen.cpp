#include "platform/TextScreen.h"

#include <algorithm>

namespace tarvole {

TextScreen::TextScreen(int rows, std::uint8_t startupAttribute)
    : rows_(std::max(rows, 1)),
      cells_(static_cast<std::size_t>(rows_ * kColumns), Cell{' ', startupAttribute}),
      attribute_(startupAttribute),
      startupAttribute_(startupAttribute) {}

void TextScreen::Resize(int rows) {
  rows = std::max(rows, 1);
  if (rows == rows_) return;
  cells_.resize(static_cast<std::size_t>(rows * kColumns), Cell{' ', attribute_});
  rows_ = rows;
  row_ = std::min(row_, rows_);
}

const Cell& TextScreen::At(int column, int row) const {
  column = std::clamp(column, 1, kColumns);
  row = std::clamp(row, 1, rows_);
  return cells_[static_cast<std::size_t>((row - 1) * kColumns + (column - 1))];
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
  startupAttribute_ = static_cast<std::uint8_t>(CellAt(column_, row_).attribute & 0x7F);
  attribute_ = startupAttribute_;
}

void TextScreen::NextRow() {
  if (row_ < rows_) {
    ++row_;
    return;
  }
  if (onScroll) onScroll(std::vector<Cell>(cells_.begin(), cells_.begin() + kColumns));
  std::move(cells_.begin() + kColumns, cells_.end(), cells_.begin());
  std::fill(cells_.end() - kColumns, cells_.end(), Cell{' ', attribute_});
  ++scrolls_;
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
  CellAt(column_, row_) = Cell{byte, attribute_};
  if (++column_ > kColumns) {
    column_ = 1;
    NextRow();
  }
  return false;
}

void TextScreen::LineEnd() {
  column_ = 1;
  NextRow();
}

void TextScreen::Clear() {
  std::fill(cells_.begin(), cells_.end(), Cell{' ', attribute_});
  column_ = 1;
  row_ = 1;
}

void TextScreen::Save(ScreenSaveArea& area) const {
  area.fill(0);
  const int rows = std::min(rows_, kSavedRows);
  for (int i = 0; i < rows * kColumns; ++i) {
    area[static_cast<std::size_t>(2 * i)] = cells_[static_cast<std::size_t>(i)].character;
    area[static_cast<std::size_t>(2 * i + 1)] = cells_[static_cast<std::size_t>(i)].attribute;
  }
}

void TextScreen::Restore(const ScreenSaveArea& area) {
  const int rows = std::min(rows_, kSavedRows);
  for (int i = 0; i < rows * kColumns; ++i) {
    cells_[static_cast<std::size_t>(i)] =
        Cell{area[static_cast<std::size_t>(2 * i)], area[static_cast<std::size_t>(2 * i + 1)]};
  }
}

}  // namespace tarvole
