#include "platform/linux/terminal/TranscriptConsole.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/linux/terminal/TerminalCharset.h"

namespace tarvole {
namespace {

class TranscriptConsole final : public TerminalConsoleBase {
 public:
  TranscriptConsole(const TerminalSetup& setup, KeyboardSource keyboard)
      : TerminalConsoleBase(TextScreen::kSavedRows, setup, keyboard),
        charset_(TerminalCharset::For(setup.codeset, nullptr)) {
    Screen().onScroll = [this] { OnScroll(); };
    Fit();
  }
  ~TranscriptConsole() override { Finish(); }

  bool IsInteractive() const override { return false; }

  void Finish() override {
    if (finished_) return;
    finished_ = true;
    Track();
    AppendRows();
    WriteOut(transcript_);
  }

  void SaveTextScreen(ScreenSaveArea& area) override {
    Console::SaveTextScreen(area);
    Track();
    savedModel_ = model_;
    savedOwned_ = owned_;
  }

  // A file cannot take a page back: what the page showed stays in the
  // transcript, and the screen under it carries on.
  void RestoreTextScreen(const ScreenSaveArea& area) override {
    Track();
    AppendRows();
    Console::RestoreTextScreen(area);
    if (!savedModel_.empty() && savedModel_.size() <= model_.size()) {
      std::copy(savedModel_.begin(), savedModel_.end(), model_.begin());
      std::copy(savedOwned_.begin(), savedOwned_.end(), owned_.begin());
    }
    Track();
  }

 protected:
  void ScreenCleared() override {
    Fit();
    std::fill(owned_.begin(), owned_.end(), std::uint8_t{1});
  }

 private:
  // The copy follows the screen's height: a screen that does not scroll grows.
  void Fit() {
    const auto cells = static_cast<std::size_t>(Screen().Rows() * TextScreen::kColumns);
    if (model_.size() < cells) {
      model_.resize(cells, Cell{});
      owned_.resize(cells, 0);
    }
  }

  // Row text in the locale's glyphs, trailing blanks trimmed, and a line end.
  // Without colour the bar's free cells take a glyph of their own.
  void AppendRowLine(std::size_t first) {
    std::size_t end = first + TextScreen::kColumns;
    while (end > first && IsBlank(end - 1)) --end;
    for (std::size_t i = first; i < end; ++i) transcript_ += charset_.Of(GlyphWithoutColour(model_[i])).plain.View();
    transcript_ += '\n';
  }
  bool IsBlank(std::size_t i) const { return charset_.Of(GlyphWithoutColour(model_[i])).plain.View() == " "; }
  bool RowIsBlank(std::size_t first) const {
    for (std::size_t i = first; i < first + TextScreen::kColumns; ++i) {
      if (!IsBlank(i)) return false;
    }
    return true;
  }

  // A cell the program changed is its own from then on. Rows are compared
  // whole first: most of them are as they were at the last look.
  void Track(int firstRow = 1, int lastRow = TextScreen::kMaxRows) {
    Fit();
    lastRow = std::min(lastRow, Screen().Rows());
    constexpr auto width = static_cast<std::size_t>(TextScreen::kColumns);
    for (int row = firstRow; row <= lastRow; ++row) {
      const Cell* cells = Screen().RowCells(row);
      const std::uint8_t* written = Screen().RowWritten(row);
      const std::size_t start = static_cast<std::size_t>(row - 1) * width;
      Cell* model = &model_[start];
      const bool anyWritten = std::any_of(written, written + width, [](std::uint8_t w) { return w != 0; });
      if (!anyWritten && std::equal(cells, cells + width, model)) continue;
      for (std::size_t i = 0; i < width; ++i) {
        if (written[i] != 0 || !(cells[i] == model[i])) {
          model[i] = cells[i];
          owned_[start + i] = 1;
        }
      }
    }
  }

  // Only the top row has to be looked at before it goes: the rows below move
  // up in the copy as on the screen, and what changed in them is seen at the
  // next look all the same.
  void OnScroll() {
    Track(1, 1);
    bool owned = transcripting_;
    for (std::size_t i = 0; i < TextScreen::kColumns && !owned; ++i) owned = owned_[i] != 0;
    if (owned) {
      transcripting_ = true;
      AppendRowLine(0);
    }
    const auto width = static_cast<std::ptrdiff_t>(TextScreen::kColumns);
    const auto rows = static_cast<std::ptrdiff_t>(Screen().Rows());
    std::move(model_.begin() + width, model_.begin() + rows * width, model_.begin());
    std::move(owned_.begin() + width, owned_.begin() + rows * width, owned_.begin());
    std::fill(model_.begin() + (rows - 1) * width, model_.begin() + rows * width, Cell{' ', Screen().Attribute()});
    std::fill(owned_.begin() + (rows - 1) * width, owned_.begin() + rows * width, std::uint8_t{0});
  }

  // Rows from the first the program wrote (or from the top once rows have
  // gone to the transcript) to the last that shows anything.
  void AppendRows() {
    const int rows = Screen().Rows();
    int first = transcripting_ ? 1 : 0;
    int last = 0;
    for (int row = 1; row <= rows; ++row) {
      const auto start = static_cast<std::size_t>((row - 1) * TextScreen::kColumns);
      const bool owned = std::any_of(owned_.begin() + static_cast<std::ptrdiff_t>(start),
                                     owned_.begin() + static_cast<std::ptrdiff_t>(start + TextScreen::kColumns),
                                     [](std::uint8_t o) { return o != 0; });
      if (owned && first == 0) first = row;
      if (owned && !RowIsBlank(start)) last = row;
    }
    if (first == 0) return;
    for (int row = first; row <= last; ++row) AppendRowLine(static_cast<std::size_t>((row - 1) * TextScreen::kColumns));
    transcripting_ = transcripting_ || last >= first;
  }

  TerminalCharset charset_;
  std::vector<Cell> model_;
  // A byte a cell, not a bit: the rows are moved at every scroll.
  std::vector<std::uint8_t> owned_;
  std::vector<Cell> savedModel_;
  std::vector<std::uint8_t> savedOwned_;
  std::string transcript_;
  bool transcripting_ = false;
  bool finished_ = false;
};

}  // namespace

std::unique_ptr<TerminalConsoleBase> MakeTranscriptConsole(const TerminalSetup& setup, KeyboardSource keyboard) {
  return std::make_unique<TranscriptConsole>(setup, keyboard);
}

}  // namespace tarvole
