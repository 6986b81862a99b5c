#include "platform/linux/terminal/TerminalConsole.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "platform/linux/SystemCalls.h"
#include "platform/linux/terminal/LiveConsole.h"
#include "platform/linux/terminal/TerminalCapabilities.h"
#include "platform/linux/terminal/TerminalCharset.h"
#include "platform/linux/terminal/TerminalPalette.h"
#include "platform/linux/terminal/TranscriptConsole.h"

namespace tarvole {
namespace {

bool g_outputClosed = false;

KeyboardSource OpenKeyboard(const TerminalSetup& setup) {
  if (setup.keyboardFd >= 0) return {setup.keyboardFd, false, isatty(setup.keyboardFd) != 0};
  // The controlling terminal is a terminal: nothing to ask.
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty >= 0) return {tty, true, true};
  return {STDIN_FILENO, false, isatty(STDIN_FILENO) != 0};
}

// A TERM as it can be quoted on one line: printable ASCII, not too long.
std::string Quotable(const std::string& term) {
  std::string out;
  for (const char c : term.substr(0, 64)) out += c > 0x20 && c < 0x7F ? c : '?';
  return out;
}

void Say(const TerminalSetup& setup, const std::string& utf8) {
  const std::string text = TerminalCharset::For(setup.codeset, nullptr).FromUtf8(utf8);
  WriteAll(setup.noteFd, text.data(), text.size());
}

// The system's own wording of the errors a write can meet, as French users
// read them from every other command.
std::string FrenchError(int error) {
  switch (error) {
    case ENOSPC: return "Aucun espace disponible sur le périphérique";
    case EDQUOT: return "Quota de disque dépassé";
    case EFBIG: return "Fichier trop volumineux";
    case EIO: return "Erreur d'entrée/sortie";
    case EBADF: return "Mauvais descripteur de fichier";
    case EINVAL: return "Argument invalide";
    case EPERM: return "Opération non permise";
    case EACCES: return "Permission non accordée";
    case EROFS: return "Système de fichiers accessible en lecture seulement";
    case ENXIO: return "Aucun périphérique ni adresse";
    case ENODEV: return "Aucun périphérique de ce type";
    case ECONNRESET: return "Connexion ré-initialisée par le correspondant";
    case ETIMEDOUT: return "Délai d'attente de la connexion dépassé";
    case ENOENT: return "Aucun fichier ou dossier de ce type";
    case ENOTDIR: return "N'est pas un dossier";
    case EISDIR: return "Est un dossier";
    case ENAMETOOLONG: return "Nom de fichier trop long";
    default: return "erreur n° " + std::to_string(error);
  }
}

}  // namespace

void ReserveStandardStreams() {
  // One call tells which of the three are closed: poll marks a descriptor
  // that is not open POLLNVAL, whatever was asked of it.
  pollfd streams[3] = {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
  const bool polled = poll(streams, 3, 0) >= 0;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    const bool closed = polled ? (streams[fd].revents & POLLNVAL) != 0 : fcntl(fd, F_GETFD) == -1 && errno == EBADF;
    if (!closed) continue;
    // The lowest free descriptor: this one.
    const int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
    if (fd == STDOUT_FILENO) g_outputClosed = true;
  }
}

TerminalSetup TerminalSetupFromEnvironment() {
  TerminalSetup setup;
  setup.outputClosed = g_outputClosed;
  const char* term = std::getenv("TERM");
  setup.term = term != nullptr ? term : "";
  const char* noColour = std::getenv("NO_COLOR");
  setup.noColour = noColour != nullptr && *noColour != '\0';
  const char* colorTerm = std::getenv("COLORTERM");
  setup.colorTerm = colorTerm != nullptr ? colorTerm : "";
  const char* palette = std::getenv("TARVOLE_PALETTE");
  setup.paletteChoice = palette != nullptr ? palette : "";
  setup.codeset = LocaleCodeset();
  return setup;
}

std::unique_ptr<Console> OpenTerminalConsole(const TerminalSetup& setup, const Meanwhile& meanwhile) {
  const KeyboardSource keyboard = OpenKeyboard(setup);
  std::optional<TerminalCapabilities> caps;
  // Only a terminal answers with its size: one question tells both.
  bool terminal = false;
  const auto measured = QueryWindowSize(setup.outputFd, &terminal);
  if (terminal) {
    bool missing = false;
    caps = LoadTerminalCapabilities(setup.term, &missing);
    if (!caps && missing) {
      // On a real terminal an unknown TERM is nearly always a terminal of today
      // whose name the machine does not know (a new emulator, a remote host).
      caps = BuiltInAnsiCapabilities(setup.term);
      Say(setup, "tarvole: type de terminal « " + Quotable(setup.term) +
                     " » inconnu de terminfo, description ANSI intégrée utilisée\n");
    }
  }
  if (!caps) {
    if (meanwhile) meanwhile();
    return MakeTranscriptConsole(setup, keyboard);
  }
  UsePalette(*caps, ChoosePalette(*caps, setup.colorTerm, setup.paletteChoice));
  // The output's own size: a terminal that does not know its size (a serial
  // line, `script`) is taken for 80x25.
  const WindowSize size = measured.value_or(WindowSize{});
  return MakeLiveConsole(setup, keyboard, std::move(*caps), size, meanwhile);
}

std::unique_ptr<Console> OpenTerminalConsole(const Meanwhile& meanwhile) {
  return OpenTerminalConsole(TerminalSetupFromEnvironment(), meanwhile);
}

bool CloseTerminalConsole(std::unique_ptr<Console> console) {
  int error = 0;
  auto* terminal = dynamic_cast<TerminalConsoleBase*>(console.get());
  if (terminal != nullptr) {
    terminal->Finish();
    error = terminal->OutputError();
  }
  console.reset();
  if (error == 0) return true;
  TellWriteError(error);
  return false;
}

void TellOnStandardError(const std::string& utf8) {
  TerminalSetup setup;
  setup.codeset = LocaleCodeset();
  Say(setup, utf8);
}

void TellWriteError(int error, const std::string& what) {
  TellOnStandardError("tarvole: erreur d'écriture: " + (what.empty() ? "" : what + ": ") + FrenchError(error) + "\n");
}

}  // namespace tarvole
