#pragma once
// The exact cell model of the colour text screen: 80 columns, a character byte and
// an attribute byte per cell, the cursor, the current and the start-up attribute,
// and scrolling at the bottom row. Every console keeps one; tests read it.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/Text.h"

namespace tarvole {

struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 0x07;
  bool operator==(const Cell&) const = default;
};

// The 4000 bytes of one 80 x 25 page, character byte then attribute byte per cell.
using ScreenSaveArea = std::array<std::uint8_t, 4000>;

class TextScreen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kSavedRows = 25;

  explicit TextScreen(int rows = 25, std::uint8_t startupAttribute = 0x07);

  int Rows() const { return rows_; }
  // A terminal that changes height keeps the top rows; new rows are blank.
  void Resize(int rows);

  // 1-based column and row; nothing outside the screen is ever returned.
  const Cell& At(int column, int row) const;
  // The character bytes of one row, 80 of them.
  Text RowText(int row) const;

  int CursorColumn() const { return column_; }
  int CursorRow() const { return row_; }
  // Off-screen positions are ignored, as the BIOS does.
  void MoveCursorTo(int column, int row);

  std::uint8_t Attribute() const { return attribute_; }
  void SetAttribute(std::uint8_t attribute) { attribute_ = attribute; }
  std::uint8_t StartupAttribute() const { return startupAttribute_; }
  // Takes the cell under the cursor, blink bit cleared, as the start-up attribute
  // and makes it current.
  void TakeStartupAttribute();

  // One byte at the cursor with the DOS teletype meaning of 07h, 08h, 0Ah and 0Dh.
  // Returns true when the byte was a bell (07h), which puts nothing on the screen.
  bool Put(std::uint8_t byte);
  void LineEnd();
  void Clear();

  void Save(ScreenSaveArea& area) const;
  void Restore(const ScreenSaveArea& area);

  // Called with the top row just before a scroll drops it.
  std::function<void(const std::vector<Cell>& row)> onScroll;
  // Counts every scroll, so a mirror of the screen can tell how far it moved.
  std::uint64_t ScrollCount() const { return scrolls_; }

 private:
  void NextRow();
  Cell& CellAt(int column, int row) { return cells_[static_cast<std::size_t>((row - 1) * kColumns + (column - 1))]; }

  int rows_;
  std::vector<Cell> cells_;
  int column_ = 1;
  int row_ = 1;
  std::uint8_t attribute_;
  std::uint8_t startupAttribute_;
  std::uint64_t scrolls_ = 0;
};

}  // namespace tarvole
