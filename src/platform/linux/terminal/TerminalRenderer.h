#pragma once
// Mirrors the screen model onto a terminal: remembers what the terminal shows,
// and sends only the cells that differ, with the moves and colours they need.
// A cell the program wrote is sent in its own colours, blanks included, so the
// table is one solid block on any theme; a cell only cleared or scrolled in
// with the start-up attribute keeps the terminal's own colours. Cells the
// program never touched (the shell's prompt above a single pass) are left alone.
//
// Until the screen is first cleared, the program flows below the shell's
// prompt from a row the terminal was never asked for: the model's rows are
// then not the terminal's, and every move goes from where the cursor stands
// (up, down, carriage return, right), which needs no answer from the
// terminal. After a clear the rows are the terminal's, and moves go straight
// to their place.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/TextScreen.h"
#include "platform/linux/terminal/TerminalCapabilities.h"
#include "platform/linux/terminal/TerminalCharset.h"

namespace tarvole {

class TerminalRenderer {
 public:
  // colour false, or a terminal without colour: glyphs and moves only.
  TerminalRenderer(const TerminalCapabilities& caps, bool colour, int width, int rows,
                   const TerminalCharset& charset = TerminalCharset::Utf8());

  // Appends what brings the terminal in line with the model; nothing at all
  // when it already is. moveCursor: leave the terminal's cursor on the model's.
  void Update(const TextScreen& model, std::string& out, bool moveCursor = true);
  // The model is about to scroll up one row: the top row goes to the terminal
  // first, then the terminal scrolls the same way (a line feed on its last row).
  void ScrollUp(const TextScreen& model, std::string& out);
  // The model was just cleared: the terminal is cleared too, in one sequence
  // where the model was cleared to the terminal's own colours.
  void Cleared(const TextScreen& model, std::string& out);
  // Every cell of the terminal is now the program's (a page of its own).
  void OwnAll();
  // The terminal's content and pen are no longer known: everything the program
  // owns is sent again at the next update, and what may stand past column 80
  // on its rows is cleared.
  void Forget();
  // Width or height of the terminal changed.
  void Resize(int width, int rows);
  // The terminal shows the model as it is now, and none of it is the program's:
  // the main screen come back after a page, when the renderer could not keep
  // what it knew of it.
  void Adopt(const TextScreen& model);
  // The terminal's cursor stands on this row of the model, at this column
  // (0: a column not known).
  void CursorAt(int row, int column) {
    cursorRow_ = row;
    cursorColumn_ = column;
  }
  // The bytes that would take the cursor from where it stands to a place of
  // the model, without sending them.
  std::string MoveFromCursor(int row, int column) const;
  // The terminal's cursor went somewhere the renderer cannot follow.
  void LoseCursor() { cursorRow_ = cursorColumn_ = 0; }
  // Back to the terminal's own colours, out of the line-drawing set.
  void PlainPen(std::string& out);

  // Each cell as the terminal is to show it: a glyph and a pen.
  struct Look {
    std::uint8_t glyph = ' ';
    Pen pen = kTerminalPen;
    bool operator==(const Look&) const = default;
  };
  // What the renderer knows, so a full-screen page can put it back after.
  struct Snapshot {
    std::vector<Look> model;
    std::vector<std::optional<Look>> shown;
    std::vector<std::uint8_t> owned;
    std::vector<bool> ownedBeyond;
    bool anchored = false;
  };
  Snapshot Save() const { return {model_, shown_, owned_, ownedBeyond_, anchored_}; }
  // False when the terminal changed size since: the snapshot no longer fits.
  bool Restore(const Snapshot& snapshot);

  // The lowest terminal row holding something the program drew, 0 before any.
  int LowestDrawnRow() const;
  int Width() const { return width_; }
  int Rows() const { return rows_; }

 private:
  std::size_t Index(int column, int row) const {
    return static_cast<std::size_t>((row - 1) * TextScreen::kColumns + (column - 1));
  }
  Look Want(const Cell& cell, bool written, const TextScreen& model) const;
  // Takes one row of the model into model_; true when a cell the program owns
  // is not what the terminal shows.
  bool TakeRow(const TextScreen& model, int row);
  // The model is to be looked at whole again: what the renderer knows of the
  // terminal changed in a way the model's row stamps cannot tell.
  void Unsee() {
    std::fill(seen_.begin(), seen_.end(), 0);
    std::fill(copied_.begin(), copied_.end(), 0);
  }
  // The row holds the same cells, written alike, as at the last look.
  bool SameAsCopy(const TextScreen& model, int row) const;
  void Copy(const TextScreen& model, int row);
  void CountDrawn(int row);
  void CountAllDrawn();
  void MoveTo(int row, int column, std::string& out);
  void ColumnMove(int column, std::string& out) const;
  // Where the cursor is after a write in the terminal's last column.
  void AfterLastColumn();
  void SetPen(Pen pen, std::string& out);
  void Put(const Look& look, std::string& out);
  void UpdateRow(int row, std::string& out);
  void GoToCell(int row, int column, std::string& out);
  bool RewriteGap(int row, int column, std::size_t moveBytes, std::string& out) const;
  void ClearBeyondColumn80(int row, std::string& out);
  bool SkipsCell(int row, int column) const;
  void Fit(int rows);
  // caps_.MoveTo, remembered: the monitor goes to the same few places pass
  // after pass, and each move is formatted anew from the entry's cup.
  const std::string& AbsoluteMove(int row, int column) const;

  const TerminalCapabilities& caps_;
  const TerminalCharset& charset_;
  bool colour_;
  int width_;
  int rows_;
  std::vector<Look> model_;                 // the model as of the last update
  std::vector<std::optional<Look>> shown_;  // what the terminal shows; empty: unknown
  std::vector<std::uint8_t> owned_;         // cleared or written by the program at some point
  std::vector<bool> ownedBeyond_;           // per row: what stands past column 80 is the program's to clear
  std::vector<bool> beyondDirty_;           // per row: something may stand there now
  std::vector<std::uint64_t> seen_;         // per row: the model's stamp at the last look; 0: none
  // The model's cells and written marks as of the last look at each row,
  // moved with the rows when the terminal scrolls: the rows a scroll only
  // moved need no new look, though every stamp moved.
  std::vector<Cell> copyCells_;
  std::vector<std::uint8_t> copyWritten_;
  std::vector<std::uint8_t> copied_;        // per row: the copy is the last look
  std::vector<std::uint8_t> drawn_;         // per row: holds something the program drew
  std::optional<Pen> pen_;
  std::optional<bool> lineDrawing_;
  int cursorRow_ = 0;                       // 0: unknown
  int cursorColumn_ = 0;                    // 0: unknown
  bool anchored_ = false;                   // the model's rows are the terminal's
  struct KnownMove {
    int row = 0;
    int column = 0;
    std::string bytes;
  };
  mutable std::array<KnownMove, 4> moves_;
  mutable std::size_t nextMove_ = 0;
};

}  // namespace tarvole
