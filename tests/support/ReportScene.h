#pragma once
// The whole program run on a fake platform with reports: a console, DOS and
// its machine, drive facts set by the test, a report stream and standard error
// that keep every line. A disk is added to the DOS services, the machine and
// the facts at once, mounted at /mnt/<letter>.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "driver/StartupExit.h"
#include "fakes/FakeDosMachine.h"
#include "fakes/FakeDosServices.h"
#include "fakes/FakeReports.h"
#include "fakes/TestConsole.h"
#include "state/ProgramState.h"

namespace tarvole::testing {

// The drive number of a letter 'A' ... 'Z'.
inline std::uint8_t Number(char letter) { return static_cast<std::uint8_t>(letter - 'A' + 1); }

struct ReportScene {
  TestConsole console{25, 0x07};
  FakeDosServices dos;
  FakeDosMachine machine;
  FakeDriveFacts facts;
  RecordingReportStream stream;
  RecordingNotes notes;
  std::unique_ptr<ProgramState> state = std::make_unique<ProgramState>();

  DriveFacts& Disk(char letter, std::int64_t freeBytes, std::int64_t totalBytes,
                   std::optional<Text> label = Text("DISQUE"), const std::string& fsType = "ext4") {
    dos.AddDrive(letter, freeBytes, totalBytes, std::move(label));
    machine.AddDisk(Number(letter));
    return facts.Mounted(letter, std::string("/mnt/") + letter, fsType, std::string("/dev/sd") + letter);
  }
  // A network drive that does not answer.
  DriveFacts& Stuck(char letter) {
    DriveFacts& d = facts.Mounted(letter, std::string("/mnt/") + letter, "nfs4", "serveur:/export");
    d.state = DriveState::Stuck;
    return d;
  }
  int Run(const Text& commandLine) {
    Platform platform{console, dos, machine, &facts, &stream, &notes};
    return RunProgram(*state, platform, commandLine);
  }
  // A line of the stream as a JSON document.
  nlohmann::json Document(std::size_t line = 0) const { return nlohmann::json::parse(stream.lines.at(line)); }
};

}  // namespace tarvole::testing
