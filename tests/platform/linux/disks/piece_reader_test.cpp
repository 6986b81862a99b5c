// A file read in pieces, the later ones read ahead by a thread of their own:
// the pieces put together are the file, whatever its length around the point
// where the thread starts, up to the most asked for; a taker that throws
// stops the reading and is heard, with nothing left running.
#include "platform/linux/disks/PieceReader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace tarvole::testing {
namespace {

struct TempFile {
  TempFile() {
    char pattern[] = "/tmp/tarvole-pieces-XXXXXX";
    fd = mkstemp(pattern);
    path = pattern;
  }
  ~TempFile() {
    if (fd >= 0) close(fd);
    unlink(path.c_str());
  }
  void Write(const std::string& text) {
    ASSERT_EQ(ftruncate(fd, 0), 0);
    ASSERT_EQ(pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
  }
  int fd = -1;
  std::string path;
};

std::string Bytes(std::size_t n) {
  std::string text(n, '\0');
  for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 4093) % 26);
  return text;
}

TEST(PieceReader, ThePiecesPutTogetherAreTheFile) {
  TempFile file;
  ASSERT_GE(file.fd, 0);
  const std::size_t sizes[] = {0, 1, 4095, 16 * 1024, 256 * 1024 - 1, 256 * 1024, 256 * 1024 + 1, 300 * 1024 + 17,
                               1 << 20, (3 << 20) + 12345};
  for (const std::size_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string text = Bytes(size);
    file.Write(text);
    // Wherever the descriptor stands, the file is read from its start.
    lseek(file.fd, static_cast<off_t>(size / 2), SEEK_SET);
    std::string read;
    int pieces = 0;
    ReadInPieces(file.fd, 64u << 20, [&](std::string_view piece) {
      EXPECT_FALSE(piece.empty());
      read.append(piece);
      ++pieces;
    });
    EXPECT_EQ(read.size(), text.size());
    EXPECT_TRUE(read == text);
    EXPECT_EQ(pieces == 0, size == 0);
    // At most so many bytes, the rest left unread.
    for (const std::size_t most : {std::size_t{1000}, size / 3, size - size / 5}) {
      std::string some;
      ReadInPieces(file.fd, most, [&](std::string_view piece) { some.append(piece); });
      EXPECT_TRUE(some == text.substr(0, std::min(most, size))) << "at most " << most;
    }
  }
}

TEST(PieceReader, ATakerThatThrowsStopsTheReading) {
  TempFile file;
  ASSERT_GE(file.fd, 0);
  file.Write(Bytes(2 << 20));
  for (const std::size_t after : {std::size_t{1000}, std::size_t{200'000}, std::size_t{1'500'000}}) {
    std::size_t taken = 0;
    EXPECT_THROW(ReadInPieces(file.fd, 64u << 20,
                              [&](std::string_view piece) {
                                taken += piece.size();
                                if (taken > after) throw std::runtime_error("enough");
                              }),
                 std::runtime_error);
    EXPECT_LT(taken, std::size_t{2 << 20});
  }
  // A descriptor that cannot be read gives nothing.
  int called = 0;
  ReadInPieces(-1, 64u << 20, [&](std::string_view) { ++called; });
  EXPECT_EQ(called, 0);
}

}  // namespace
}  // namespace tarvole::testing
