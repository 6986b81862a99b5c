// Labels from UTF-8 to harmless code page 437, and the search's 8.3 form.
#include "platform/linux/disks/VolumeLabel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>

namespace tarvole::testing {
namespace {

TEST(VolumeLabel, Utf8ToCp437) {
  struct Case {
    const char* utf8;
    Text cp437;
  };
  const Case cases[] = {
      {"DATA", "DATA"},
      {"HOTE DISQUE", "HOTE DISQUE"},
      {"Hôte", Bytes({'H', 0x93, 't', 'e'})},
      {"Été à Noël", Bytes({0x90, 't', 0x82, ' ', 0x85, ' ', 'N', 'o', 0x89, 'l'})},
      {"données", Bytes({'d', 'o', 'n', 'n', 0x82, 'e', 's'})},
      // no CP437 form: one "?" each; an arrow's form is the control byte 1Ah
      {"€uro→✓", "?uro_?"},
      // ESC, BEL, LF, DEL and an invalid byte: the same number of harmless bytes
      {"A\x1b[2J\x07\n\x7f\xff" "B", "A_[2J___?B"},
      // pictures that CP437 keeps in its control range are control bytes too
      {"☺♥", "__"},
      // eleven characters at most, counted after conversion
      {"SAUVEGARDE12345", "SAUVEGARDE1"},
      {"ééééééééééééé", Text(11, static_cast<char>(0x82))},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(LabelToCp437(c.utf8), c.cp437) << c.utf8;
}

TEST(VolumeLabel, NoLabelByteCanControlTheTerminal) {
  std::string every;
  for (int b = 1; b < 0x80; ++b) every += static_cast<char>(b);
  for (std::size_t at = 0; at < every.size(); at += 11) {
    for (unsigned char byte : LabelToCp437(every.substr(at, 11))) EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << int(byte);
  }
}

TEST(VolumeLabel, SearchForm) {
  struct Case {
    Text label, name;
  };
  const Case cases[] = {
      {"DATA", "DATA"},
      {"MSDOS_62", "MSDOS_62"},
      {"HOTE DISQUE", "HOTE DIS.QUE"},
      {"SAUVEGARDE1", "SAUVEGAR.DE1"},
      {"NINECHARS", "NINECHAR.S"},
  };
  for (const Case& c : cases) EXPECT_EQ(LabelSearchForm(c.label), c.name) << c.label;
}

// A device that cannot be opened: the label comes from the udev links, found by
// the device they lead to, whatever path names it.
TEST(VolumeLabel, FromTheLinksWhenTheDeviceCannotBeRead) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make device nodes";
  namespace fs = std::filesystem;
  char name[] = "/tmp/tarvole-links-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const fs::path dir = name;
  fs::create_directory(dir / "by-label");
  // No driver answers to these numbers: opening them fails.
  ASSERT_EQ(mknod((dir / "disk").c_str(), S_IFBLK | 0600, makedev(0, 250)), 0);
  ASSERT_EQ(mknod((dir / "other").c_str(), S_IFBLK | 0600, makedev(0, 251)), 0);
  fs::create_symlink("../other", dir / "by-label" / "AUTRE");
  fs::create_symlink("../disk", dir / "by-label" / "SAUVE\\x20GARDE");
  fs::create_symlink(dir / "disk", dir / "alias");
  EXPECT_EQ(ReadDeviceLabel((dir / "disk").string(), (dir / "by-label").string()), "SAUVE GARDE");
  EXPECT_EQ(ReadDeviceLabel((dir / "alias").string(), (dir / "by-label").string()), "SAUVE GARDE");
  EXPECT_EQ(ReadDeviceLabel((dir / "other").string(), (dir / "by-label").string()), "AUTRE");
  EXPECT_EQ(ReadDeviceLabel((dir / "disk").string(), (dir / "missing").string()), std::nullopt);
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace tarvole::testing
