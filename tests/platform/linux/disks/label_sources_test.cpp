// Where a label is found when the device cannot be read: udev's record of the
// device (its ID_FS_LABEL_ENC decoded, "no label" when it names a filesystem
// without one, nothing when it says nothing) and the by-label links, read with
// raw system calls; and the working directory's mount from the kernel's note.
#include "platform/linux/disks/LabelSources.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/linux/disks/SuperblockLabel.h"
#include "platform/linux/disks/VolumeLabel.h"
#include "platform/linux/disks/WorkingDirectory.h"
#include "support/MountFixture.h"

namespace tarvole::testing {
namespace {

namespace fs = std::filesystem;

// Owns one temporary directory for the length of a test. The destructor removes it with all it
// holds, also when a failed ASSERT returns early.
class Scratch {
 public:
  Scratch() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array. If it
    // fails, dir_ stays empty, which a test can check for.
    char name[] = "/tmp/tarvole-label-sources-XXXXXX";
    if (mkdtemp(name) != nullptr) dir_ = name;
  }
  ~Scratch() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string Write(const std::string& name, const std::string& content) const {
    const std::string path = dir_ + "/" + name;
    // The unnamed stream is destroyed at the end of this statement, so the content is flushed and
    // the file closed before its path is handed to a reader.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  const std::string& Dir() const { return dir_; }

 private:
  std::string dir_;
};

// Keeps two answers apart: a negative count becomes nullopt (the record says nothing), while 0
// becomes an empty string (a filesystem without a label).
std::optional<std::string> FromRecord(const std::string& path) {
  char out[256];
  const long n = LabelFromUdevRecord(path.c_str(), out, sizeof out);
  if (n < 0) return std::nullopt;
  return std::string(out, static_cast<std::size_t>(n));
}

TEST(LabelSources, UdevRecords) {
  Scratch scratch;
  ASSERT_FALSE(scratch.Dir().empty());
  // Each filler line is 3011 bytes, so two of them put more than 6000 bytes before the label.
  const std::string filler = "E:ID_PATH=" + std::string(3000, 'p') + "\n";  // across the reader's chunks
  // A doubled backslash here is one in the file: HOTE\x20SAUV is decoded to "HOTE SAUV" and wins
  // over the plain HOTE_SAUV. The plain form counts only when no encoded one is there. Names
  // double as file names, so they must stay distinct.
  const struct {
    const char* name;
    std::string content;
    std::optional<std::string> label;
  } cases[] = {
      {"encoded", "S:disk/by-label/HOTE\\x20SAUV\nE:ID_FS_TYPE=ext4\nE:ID_FS_LABEL=HOTE_SAUV\nE:ID_FS_LABEL_ENC=HOTE\\x20SAUV\n",
       "HOTE SAUV"},
      {"after a long line", filler + filler + "E:ID_FS_TYPE=xfs\nE:ID_FS_LABEL_ENC=H\\xc3\\xb4te\\x2fX\n",
       "H\xc3\xb4te/X"},
      {"only the plain form", "E:ID_FS_TYPE=vfat\nE:ID_FS_LABEL=DONNEES\n", "DONNEES"},
      {"a filesystem without a label", "E:ID_FS_TYPE=ext4\nE:ID_FS_UUID=1234\n", ""},
      {"a device udev did not probe", "E:ID_PATH=pci-0000\nE:ID_FS_TYPE=\n", std::nullopt},
      {"no line end", "E:ID_FS_TYPE=ext4\nE:ID_FS_LABEL_ENC=LAST", "LAST"},
      {"a line too long to be one", "E:ID_FS_TYPE=ext4\nE:ID_FS_LABEL_ENC=" + std::string(2000, 'x') + "\n", ""},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FromRecord(scratch.Write(c.name, c.content)), c.label) << c.name;
  }
  EXPECT_EQ(FromRecord(scratch.Dir() + "/missing"), std::nullopt);
  // A cut label never overruns what it is given.
  char small[4];
  // Eight letters into four bytes give 4, the count written and not the full length. That leaves
  // no room for a terminator, so callers must go by the count.
  EXPECT_EQ(LabelFromUdevRecord(scratch.Write("cut", "E:ID_FS_LABEL_ENC=ABCDEFGH\n").c_str(), small, sizeof small), 4);
}

TEST(LabelSources, ByLabelLinksLeadingToTheNode) {
  Scratch scratch;
  const std::string links = scratch.Dir() + "/by-label";
  fs::create_directory(links);
  // From this directory the link resolves under /tmp, not /dev, so the match with /dev/loop7 has
  // to come from the link's own text.
  fs::create_symlink("../../loop7", links + "/HOTE\\x20LIEN");
  // loop70 begins with loop7: a match on the prefix alone could answer AUTRE.
  fs::create_symlink("../../loop70", links + "/AUTRE");
  char out[64];
  long n = LabelFromLinks("/dev/loop7", links.c_str(), out, sizeof out);
  ASSERT_GE(n, 0);
  EXPECT_EQ(std::string(out, static_cast<std::size_t>(n)), "HOTE LIEN");
  EXPECT_EQ(LabelFromLinks("/dev/loop8", links.c_str(), out, sizeof out), -1);
  EXPECT_EQ(LabelFromLinks("/dev/loop7", (scratch.Dir() + "/none").c_str(), out, sizeof out), -1);
}

TEST(LabelSources, TheFilesystemIsAskedOnlyThroughADirectory) {
  char out[256];
  EXPECT_EQ(LabelFromFilesystem("", out, sizeof out), -1);
  EXPECT_EQ(LabelFromFilesystem("relative", out, sizeof out), -1);
  EXPECT_EQ(LabelFromFilesystem("/no/such/directory", out, sizeof out), -1);
  // /proc answers no label question.
  EXPECT_EQ(LabelFromFilesystem("/proc", out, sizeof out), -1);
}

// The context points to an open descriptor. A short read counts as failure, so a reader never
// takes a partly filled buffer for data, and pread leaves the file position alone.
bool ReadImage(void* context, std::uint64_t offset, char* out, std::size_t length) {
  const int fd = *static_cast<const int*>(context);
  return pread(fd, out, length, static_cast<off_t>(offset)) == static_cast<ssize_t>(length);
}

// The superblock reader's label of a device: "" for none.
std::string FromSuperblock(const std::string& fsType, const std::string& node) {
  const int fd = open(node.c_str(), O_RDONLY | O_CLOEXEC);
  // The bracketed texts stand for failures, so that none can compare equal to the empty label of
  // an unlabelled filesystem.
  if (fd < 0) return "<cannot open>";
  // A copy, because the address of the const fd does not convert to void*. It must outlive the
  // read below, which reaches it through the pointer.
  int context = fd;
  char label[512];
  const long n = ReadSuperblockLabel(LabelledKindOf(fsType), DeviceReader{ReadImage, &context}, label, sizeof label);
  close(fd);
  return n < 0 ? "<not that kind>" : std::string(label, static_cast<std::size_t>(n));
}

// Asked of the mounted filesystem, as any user may ask it, the label is the
// one the superblock holds, as this program's readers and libblkid read it:
// root and everyone else see the same labels.
TEST(LabelSources, TheMountedFilesystemSaysWhatItsSuperblockSays) {
  if (auto why = MountFixture::WhyUnusable(); !why.empty()) GTEST_SKIP() << why;
  MountFixture mounts;
  const std::string sixteen = "ABCDEFGHIJKLMNOP";
  // Sixteen bytes fill the ext4 label field and twelve the xfs one, leaving no terminator to stop
  // at. Trailing spaces are expected to be dropped.
  const struct {
    const char* type;
    int mib;
    std::vector<std::string> format;
    std::string label;
  } cases[] = {
      {"ext4", 8, {"mkfs.ext4", "-q", "-F", "-L", "HOTE SAUV"}, "HOTE SAUV"},
      {"ext4", 8, {"mkfs.ext4", "-q", "-F"}, ""},
      {"ext4", 8, {"mkfs.ext4", "-q", "-F", "-L", sixteen}, sixteen},
      {"ext4", 8, {"mkfs.ext4", "-q", "-F", "-L", "Données été"}, "Données été"},
      {"ext3", 8, {"mkfs.ext3", "-q", "-F", "-L", "trailing  "}, "trailing"},
      {"xfs", 320, {"mkfs.xfs", "-q", "-f", "-L", "twelve_chars"}, "twelve_chars"},
      {"xfs", 320, {"mkfs.xfs", "-q", "-f"}, ""},
      {"btrfs", 128, {"mkfs.btrfs", "-q", "-f", "-L", "Sauvegarde Hôte"}, "Sauvegarde Hôte"},
      {"btrfs", 128, {"mkfs.btrfs", "-q", "-f"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format.front() + " '" + c.label + "'");
    const std::string target = mounts.Formatted(c.format, c.mib);
    // A filesystem that could not be made or mounted here skips its own case only; the remaining
    // ones still run.
    if (target.empty()) {
      std::cout << "[ skipped  ] " << mounts.LastError() << "\n";
      continue;
    }
    char out[512];
    const long n = LabelFromFilesystem(target.c_str(), out, sizeof out);
    // Has to stop the test: a negative count cast to size_t below would ask for an enormous
    // string.
    ASSERT_GE(n, 0) << c.type << " answers FS_IOC_GETFSLABEL";
    const std::string asked(out, static_cast<std::size_t>(n));
    EXPECT_EQ(asked, c.label);
    const std::string node = MountSource(target);
    EXPECT_EQ(asked, FromSuperblock(c.type, node));
    EXPECT_EQ(asked, ProbeDeviceLabel(node).value_or("<cannot open>")) << "libblkid reads it otherwise";
  }
  // A filesystem that does not answer: the others are asked.
  const std::string image = mounts.Squashfs();
  // Without this check the last expectation would prove nothing, since an empty path gives -1 as
  // well.
  ASSERT_FALSE(image.empty()) << mounts.LastError();
  char out[64];
  EXPECT_EQ(LabelFromFilesystem(image.c_str(), out, sizeof out), -1);
}

TEST(WorkingDirectory, ItsMountFromTheKernelsNote) {
  // The key must start its line, so xmnt_id is not taken for it. A tab or a space may follow the
  // colon, and the line end may be missing.
  EXPECT_EQ(MountOfFdinfo("pos:\t0\nflags:\t012100000\nmnt_id:\t42\nino:\t7\n"), 42u);
  EXPECT_EQ(MountOfFdinfo("mnt_id: 7"), 7u);
  EXPECT_EQ(MountOfFdinfo("pos:\t0\nxmnt_id:\t9\n"), std::nullopt);
  EXPECT_EQ(MountOfFdinfo("mnt_id:\tx\n"), std::nullopt);
  EXPECT_EQ(MountOfFdinfo(""), std::nullopt);

  const WorkingDirectory here = ReadWorkingDirectory();
  EXPECT_EQ(here.path, fs::current_path().string());
  // The kernel is asked directly for the mount of ".", as a reference independent of the fdinfo
  // text.
  struct statx facts {};
  ASSERT_EQ(statx(AT_FDCWD, ".", 0, STATX_MNT_ID, &facts), 0);
  ASSERT_TRUE(here.mount.has_value());
  EXPECT_EQ(*here.mount, facts.stx_mnt_id);
}

}  // namespace
}  // namespace tarvole::testing
