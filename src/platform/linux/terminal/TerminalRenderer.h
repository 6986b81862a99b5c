#pragma once
// Mirrors the screen model onto a terminal: remembers what the terminal shows,
// and sends only the cells that differ, with the moves and colours they need.
// Cells the program never wrote (the shell's prompt above a single pass) are
// never touched.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/TextScreen.h"
#include "platform/linux/terminal/TerminalCapabilities.h"

namespace tarvole {

class TerminalRenderer {
 public:
  // colour false: glyphs and moves only (NO_COLOR).
  TerminalRenderer(const TerminalCapabilities& caps, bool colour, int width, int rows);

  // Appends what brings the terminal in line with the model; nothing at all
  // when it already is. moveCursor: leave the terminal's cursor on the model's.
  void Update(const TextScreen& model, std::string& out, bool moveCursor = true);
  // The model is about to scroll up one row: the top row goes to the terminal
  // first, then the terminal scrolls the same way (a line feed on its last row).
  void ScrollUp(const TextScreen& model, std::string& out);
  // Every cell of the model is now the program's (ClearScreen).
  void OwnAll();
  // The terminal's content and pen are no longer known: everything the program
  // owns is sent again at the next update.
  void Forget();
  // Width or height of the terminal changed.
  void Resize(int width, int rows);

  // What the renderer knows, so a full-screen page can put it back after.
  struct Snapshot {
    std::vector<Cell> model;
    std::vector<std::optional<Cell>> shown;
    std::vector<bool> owned;
  };
  Snapshot Save() const { return {model_, shown_, owned_}; }
  void Restore(const Snapshot& snapshot);

  // The lowest terminal row the program has written, 0 before any.
  int LowestOwnedRow() const;
  int Width() const { return width_; }
  int Rows() const { return rows_; }

 private:
  std::size_t Index(int column, int row) const {
    return static_cast<std::size_t>((row - 1) * TextScreen::kColumns + (column - 1));
  }
  void MoveTo(int row, int column, std::string& out);
  void Fit(int rows);

  const TerminalCapabilities& caps_;
  bool colour_;
  int width_;
  int rows_;
  std::vector<Cell> model_;                  // the model as of the last update
  std::vector<std::optional<Cell>> shown_;   // what the terminal shows; empty: unknown
  std::vector<bool> owned_;                  // written by the program at some point
  std::optional<std::uint8_t> pen_;
  int cursorRow_ = 0;                        // 0: unknown
  int cursorColumn_ = 0;
};

}  // namespace tarvole
