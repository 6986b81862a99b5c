// The program as it is installed, linked whole, in an 8-bit locale: the locale
// must be found the way such a program can find it, and the output come in its
// bytes. A locale of the test's own, made with localedef in a directory of its
// own, so that nothing depends on the locales of the machine.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "faults/FaultSupport.h"

namespace tarvole::testing::faults {
namespace {

TEST(InstalledProgram, ALatin1LocaleGetsLatin1Bytes) {
  char pattern[] = "/tmp/tarvole-locale-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string make = "localedef -i fr_FR -f ISO-8859-1 " + dir + "/fr_FR.ISO-8859-1 >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) {
    std::filesystem::remove_all(dir);
    GTEST_SKIP() << "localedef cannot make fr_FR.ISO-8859-1 here (the locales package is missing)";
  }
  const RunResult r = RunTarvole({.arguments = {"/NOBIP"},
                                  .environment = {"PATH=/usr/bin:/bin", "LOCPATH=" + dir,
                                                  "LC_ALL=fr_FR.ISO-8859-1", "TARVOLE_DRIVES=C=/"}});
  std::filesystem::remove_all(dir);
  EXPECT_EQ(r.status, 0) << r.output;
  // "Capacité" with its é as the one Latin-1 byte, and no UTF-8 anywhere.
  EXPECT_NE(r.output.find("Capacit\xE9"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("\xC3\xA9"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("\xE2\x95"), std::string::npos) << "a UTF-8 frame: " << r.output;
}

}  // namespace
}  // namespace tarvole::testing::faults
