// Labels for a user who may read no disk device, asked by the host in a child
// that has given up root: the filesystem's own answer where its directory can
// be opened, else udev's record of the device, else its by-label links; a
// label found nowhere is none. Root reads the same labels from the devices.
// Needs root to mount and to become another user.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/DriveNumbers.h"
#include "platform/linux/DiskFactory.h"
#include "support/MountFixture.h"

namespace tarvole::testing {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kNobody = 65534;

// Each letter's label as the host's drive facts give it after a pass: the
// label as stored, "-" for none.
std::map<char, std::string> LabelsOf(const DiskOptions& options) {
  auto disks = OpenDiskAdapters(options);
  DosServices& dos = disks->Services();
  dos.BeginSurveyPass(PassRhythm::Once);
  for (std::uint8_t d = kFirstDrive; d <= kLastDrive; ++d) dos.QueryFreeBytes(d);
  std::map<char, std::string> labels;
  for (char letter = 'C'; letter <= 'F'; ++letter) {
    labels[letter] = disks->Facts().DescribeDrive(*DriveOfLetter(letter)).label.value_or("-");
  }
  dos.EndSurveyPass();
  return labels;
}

// The same, asked by a child that is user `nobody` and nothing more.
std::map<char, std::string> LabelsAsNobody(const DiskOptions& options) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
        setresuid(kNobody, kNobody, kNobody) != 0)
      _exit(2);
    std::string out;
    for (const auto& [letter, label] : LabelsOf(options)) out += std::string(1, letter) + "=" + label + "\n";
    const ssize_t written = write(fds[1], out.data(), out.size());
    _exit(written == static_cast<ssize_t>(out.size()) ? 0 : 3);
  }
  close(fds[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child ended with " << status;
  std::map<char, std::string> labels;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() >= 2) labels[line[0]] = line.substr(2);
  }
  return labels;
}

TEST(UnprivilegedLabels, TheFilesystemThenUdevsRecordThenItsLinks) {
  if (auto why = MountFixture::WhyUnusable(); !why.empty()) GTEST_SKIP() << why;
  MountFixture mounts;
  ASSERT_EQ(chmod(mounts.Root().c_str(), 0755), 0);
  const std::string recorded = mounts.Ext4("HOTE UDEV");
  const std::string linked = mounts.Ext4("HOTE LIEN");
  const std::string nowhere = mounts.Ext4("HOTE NUL");
  const std::string open = mounts.Ext4("HOTE OUVERT");
  ASSERT_FALSE(recorded.empty() || linked.empty() || nowhere.empty() || open.empty()) << mounts.LastError();
  // The filesystem answers only through a directory the user may open.
  for (const std::string& closed : {recorded, linked, nowhere}) ASSERT_EQ(chmod(closed.c_str(), 0700), 0);

  // What udev would have written: a record of the first device, and a link
  // to the second.
  const std::string udev = mounts.Root() + "/udev-data";
  const std::string links = mounts.Root() + "/by-label";
  fs::create_directory(udev);
  fs::create_directory(links);
  struct stat device {};
  ASSERT_EQ(stat(MountSource(recorded).c_str(), &device), 0);
  std::ofstream(udev + "/b" + std::to_string(major(device.st_rdev)) + ":" + std::to_string(minor(device.st_rdev)))
      << "S:disk/by-label/HOTE\\x20UDEV\nE:ID_FS_TYPE=ext4\nE:ID_FS_LABEL=HOTE_UDEV\nE:ID_FS_LABEL_ENC=HOTE\\x20UDEV\n";
  const std::string node = MountSource(linked);
  fs::create_symlink("../../" + node.substr(node.rfind('/') + 1), links + "/HOTE\\x20LIEN");

  DiskOptions options;
  options.drives = "C=" + recorded + ";D=" + linked + ";E=" + nowhere + ";F=" + open;
  options.udevData = udev;
  options.byLabel = links;
  EXPECT_EQ(LabelsAsNobody(options),
            (std::map<char, std::string>{{'C', "HOTE UDEV"}, {'D', "HOTE LIEN"}, {'E', "-"}, {'F', "HOTE OUVERT"}}));
  // Root opens every directory, and reads what the superblocks say.
  EXPECT_EQ(LabelsOf(options),
            (std::map<char, std::string>{{'C', "HOTE UDEV"}, {'D', "HOTE LIEN"}, {'E', "HOTE NUL"}, {'F', "HOTE OUVERT"}}));
}

}  // namespace
}  // namespace tarvole::testing
