/*
 * Builds one drive map and the three answerers that work from it, and hands them out behind the
 * HostDisks interface, so a caller sees none of the Linux types.
 */
#include "platform/linux/HostDisks.h"

#include <cstdlib>

#include "platform/linux/HostDosMachine.h"
#include "platform/linux/HostDriveFacts.h"
#include "platform/linux/HostDosServices.h"
#include "platform/linux/HostDrives.h"

namespace tarvole {
namespace {

class LinuxHostDisks final : public HostDisks {
 public:
  explicit LinuxHostDisks(const HostDisksOptions& options)
      : drives_(options),
        services_(drives_, options.deadline),
        machine_(drives_, options.deadline),
        facts_(drives_, options) {}
  DosServices& Services() override { return services_; }
  DosMachine& Machine() override { return machine_; }
  DriveFactsSource& Facts() override { return facts_; }

 private:
  // Must stay the first member: the three below take it in their constructors, and members are
  // built in declaration order.
  HostDrives drives_;
  HostDosServices services_;
  HostDosMachine machine_;
  HostDriveFacts facts_;
};

}  // namespace

std::unique_ptr<HostDisks> OpenHostDisks(const HostDisksOptions& options) {
  return std::make_unique<LinuxHostDisks>(options);
}

std::unique_ptr<HostDisks> OpenHostDisks() {
  HostDisksOptions options;
  // An unset variable leaves the optional empty, which selects the default map.
  if (const char* drives = std::getenv("TARVOLE_DRIVES")) options.drives = drives;
  return OpenHostDisks(options);
}

}  // namespace tarvole
