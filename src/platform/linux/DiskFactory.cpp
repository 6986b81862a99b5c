/*
 * Ties one DriveRegistry to the three services built on it, so letters, mounts and warnings come
 * from a single shared map. OpenDiskAdapters builds the set, either from given options or from the
 * environment. TellWarnings then drains the registry's warnings to standard error and turns a run
 * without measurements into an exit status.
 */
#include "platform/linux/DiskFactory.h"

#include <cstdlib>

#include "platform/linux/HostDosMachine.h"
#include "platform/linux/HostDriveFacts.h"
#include "platform/linux/HostDosServices.h"
#include "platform/linux/DriveRegistry.h"
#include "platform/linux/SystemCalls.h"

namespace tarvole {
namespace {

class LinuxDiskAdapters final : public DiskAdapters {
 public:
  explicit LinuxDiskAdapters(const DiskOptions& options)
      : drives_(options),
        services_(drives_),
        machine_(drives_),
        facts_(drives_, services_, options) {}
  DosServices& Services() override { return services_; }
  DosMachine& Machine() override { return machine_; }
  DriveFactsSource& Facts() override { return facts_; }
  std::vector<std::string> TakeWarnings() override { return drives_.TakeWarnings(); }
  bool MeasuredNothing() const override { return services_.MeasuredNothing(); }
  void LeaveHelpersToExit() override { drives_.LeaveHelpersToExit(); }
  void OnLongWait(std::function<void()> hook) override { drives_.Questions().OnLongWait(std::move(hook)); }

 private:
  // Must stay first: the members below are constructed from it and destroyed before it.
  DriveRegistry drives_;
  HostDosServices services_;
  HostDosMachine machine_;
  HostDriveFacts facts_;
};

}  // namespace

std::unique_ptr<DiskAdapters> OpenDiskAdapters(const DiskOptions& options) {
  return std::make_unique<LinuxDiskAdapters>(options);
}

std::unique_ptr<DiskAdapters> OpenDiskAdapters() {
  DiskOptions options;
  // A variable set to nothing still counts as a setting; only an unset one leaves the default map.
  if (const char* drives = std::getenv("TARVOLE_DRIVES")) options.drives = drives;
  options.usersRecord = true;
  options.warnWithoutRecord = true;
  return OpenDiskAdapters(options);
}

int TellWarnings(DiskAdapters& disks, bool runOver, bool* told) {
  std::vector<std::string> lines = disks.TakeWarnings();
  // Mid-run the survey is not consulted, so ordinary warnings set `told` yet still return 0.
  const bool nothing = runOver && disks.MeasuredNothing();
  if (nothing) lines.emplace_back("tarvole: aucun lecteur n'a pu être mesuré");
  if (told != nullptr) *told = !lines.empty();
  for (std::string& line : lines) {
    line += '\n';
    WriteAll(2, line.data(), line.size());
  }
  return nothing ? 1 : 0;
}

void TellOutOfMemory() {
  // A static array needs no allocation, which could fail here; the 1 subtracted below drops the
  // terminating null.
  static const char kLine[] = "tarvole: mémoire insuffisante\n";
  WriteAll(2, kLine, sizeof kLine - 1);
  // An end, not a crash: the terminal is given back on the way out, and the
  // status says what went wrong as every other failure does.
  std::exit(1);
}

}  // namespace tarvole
