/*
 * Holds all output back in the screen model and sends it to standard output as UTF-8 text in one
 * write, when the console is destroyed.
 */
#include "platform/linux/TerminalConsole.h"

#include <unistd.h>

#include <string>

#include "platform/Cp437.h"

namespace tarvole {
namespace {

// Stand-in until the terminal console lands: the model, written out as text at
// the end.
class PlainConsole final : public Console {
 public:
  PlainConsole() : Console(25) {}
  // The base class is destroyed only after this body, so Screen() can still be read here.
  ~PlainConsole() override {
    std::string out;
    for (int row = 1; row <= Screen().Rows(); ++row) {
      std::string line = Cp437ToUtf8(Screen().RowText(row));
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out += line + "\n";
    }
    (void)!write(STDOUT_FILENO, out.data(), out.size());
  }
  bool IsInteractive() const override { return false; }
  bool IsKeyWaiting() override { return true; }
  void FlushKeyboard() override {}
  void PauseMs(int) override {}
  void SpeakerOn(int) override {}
  void SpeakerOff() override {}

 protected:
  void Bell() override {}
};

}  // namespace

std::unique_ptr<Console> OpenTerminalConsole() { return std::make_unique<PlainConsole>(); }

}  // namespace tarvole
