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
    std::fill(owned_.begin(), owned_.end(), true);
  }

 private:
  // The copy follows the screen's height: a screen that does not scroll grows.
  void Fit() {
    const auto cells = static_cast<std::size_t>(Screen().Rows() * TextScreen::kColumns);
    if (model_.size() < cells) {
      model_.resize(cells, Cell{});
      owned_.resize(cells, false);
    }
  }

  // Row text in the locale's glyphs, trailing blanks trimmed. Without colour the
  // bar's free cells take a glyph of their own.
  std::string RowLine(std::size_t first) const {
    std::string line;
    for (std::size_t i = first; i < first + TextScreen::kColumns; ++i) {
      line += charset_.Of(GlyphWithoutColour(model_[i])).plain;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
  }

  // A cell the program changed is its own from then on.
  void Track() {
    Fit();
    for (int row = 1; row <= Screen().Rows(); ++row) {
      for (int column = 1; column <= TextScreen::kColumns; ++column) {
        const auto i = static_cast<std::size_t>((row - 1) * TextScreen::kColumns + (column - 1));
        const Cell& cell = Screen().At(column, row);
        if (!(cell == model_[i]) || Screen().Written(column, row)) {
          model_[i] = cell;
          owned_[i] = true;
        }
      }
    }
  }

  void OnScroll() {
    Track();
    bool owned = transcripting_;
    for (std::size_t i = 0; i < TextScreen::kColumns && !owned; ++i) owned = owned_[i];
    if (owned) {
      transcripting_ = true;
      transcript_ += RowLine(0) + "\n";
    }
    const auto width = static_cast<std::ptrdiff_t>(TextScreen::kColumns);
    const auto rows = static_cast<std::ptrdiff_t>(Screen().Rows());
    std::move(model_.begin() + width, model_.begin() + rows * width, model_.begin());
    std::move(owned_.begin() + width, owned_.begin() + rows * width, owned_.begin());
    for (std::ptrdiff_t i = (rows - 1) * width; i < rows * width; ++i) {
      model_[static_cast<std::size_t>(i)] = Cell{' ', Screen().Attribute()};
      owned_[static_cast<std::size_t>(i)] = false;
    }
  }

  // Rows from the first the program wrote (or from the top once rows have
  // gone to the transcript) to the last that shows anything.
  void AppendRows() {
    const int rows = Screen().Rows();
    int first = transcripting_ ? 1 : 0;
    int last = 0;
    for (int row = 1; row <= rows; ++row) {
      const auto start = static_cast<std::size_t>((row - 1) * TextScreen::kColumns);
      bool owned = false;
      for (std::size_t i = start; i < start + TextScreen::kColumns; ++i) owned = owned || owned_[i];
      if (owned && first == 0) first = row;
      if (owned && !RowLine(start).empty()) last = row;
    }
    if (first == 0) return;
    for (int row = first; row <= last; ++row) {
      transcript_ += RowLine(static_cast<std::size_t>((row - 1) * TextScreen::kColumns)) + "\n";
    }
    transcripting_ = transcripting_ || last >= first;
  }

  TerminalCharset charset_;
  std::vector<Cell> model_;
  std::vector<bool> owned_;
  std::vector<Cell> savedModel_;
  std::vector<bool> savedOwned_;
  std::string transcript_;
  bool transcripting_ = false;
  bool finished_ = false;
};

}  // namespace

std::unique_ptr<TerminalConsoleBase> MakeTranscriptConsole(const TerminalSetup& setup, KeyboardSource keyboard) {
  return std::make_unique<TranscriptConsole>(setup, keyboard);
}

}  // namespace tarvole
