// A tiny FUSE filesystem for the tests: an empty root directory whose statfs
// answers with fixed figures, after a delay, or never, to stand for a slow or a
// dead network mount. SIGUSR1 brings a blocked server back: the statfs it is
// stuck in answers, and so does every one after it. With --image=PATH the root
// also holds "disk.img", the file at PATH, to be mounted through a loop device:
// after SIGUSR2 its reads are no longer answered (until SIGUSR1), a disk that
// has gone away under a mounted filesystem.
// Usage: tarvole_test_fuse [--block-statfs | --statfs-delay-ms=N] [--image=PATH] <fuse options> <mountpoint>
#define FUSE_USE_VERSION 31
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

volatile sig_atomic_t blockStatfs = 0;
volatile sig_atomic_t blockReads = 0;
int statfsDelayMs = 0;
int image = -1;  // the file served as /disk.img
constexpr const char* kImage = "/disk.img";

int GetAttr(const char* path, struct stat* st, struct fuse_file_info*) {
  std::memset(st, 0, sizeof *st);
  if (image >= 0 && std::strcmp(path, kImage) == 0) {
    if (fstat(image, st) != 0) return -errno;
    st->st_mode = S_IFREG | 0644;
    return 0;
  }
  if (std::strcmp(path, "/") != 0) return -ENOENT;
  st->st_mode = S_IFDIR | 0755;
  st->st_nlink = 2;
  return 0;
}

int Open(const char* path, struct fuse_file_info*) {
  return image >= 0 && std::strcmp(path, kImage) == 0 ? 0 : -ENOENT;
}

int Read(const char*, char* buffer, size_t size, off_t offset, struct fuse_file_info*) {
  // The disk has gone: nothing comes back until it does.
  while (blockReads) usleep(20000);
  const ssize_t n = pread(image, buffer, size, offset);
  return n < 0 ? -errno : static_cast<int>(n);
}

int ReadDir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, struct fuse_file_info*,
            enum fuse_readdir_flags) {
  if (std::strcmp(path, "/") != 0) return -ENOENT;
  fill(buf, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buf, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  if (image >= 0) fill(buf, kImage + 1, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  return 0;
}

int StatFs(const char*, struct statvfs* s) {
  // A server that has lost its network: the request is not answered until
  // the network is back (SIGUSR1). The single-threaded loop answers nothing
  // else meanwhile.
  while (blockStatfs) usleep(20000);
  // A server far away: each answer comes late. The single-threaded loop
  // answers nothing else meanwhile.
  if (statfsDelayMs > 0) usleep(static_cast<useconds_t>(statfsDelayMs) * 1000);
  std::memset(s, 0, sizeof *s);
  s->f_bsize = 4096;
  s->f_frsize = 4096;
  s->f_blocks = 1000;
  s->f_bfree = 500;
  s->f_bavail = 400;
  s->f_namemax = 255;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--block-statfs") == 0) {
      blockStatfs = 1;
    } else if (std::strncmp(argv[i], "--statfs-delay-ms=", 18) == 0) {
      statfsDelayMs = std::atoi(argv[i] + 18);
    } else if (std::strncmp(argv[i], "--image=", 8) == 0) {
      image = open(argv[i] + 8, O_RDONLY | O_CLOEXEC);
      if (image < 0) return 2;
    } else {
      args.push_back(argv[i]);
    }
  }
  // The network, or the disk, is back; the disk goes.
  signal(SIGUSR1, [](int) {
    blockStatfs = 0;
    blockReads = 0;
  });
  signal(SIGUSR2, [](int) { blockReads = 1; });
  fuse_operations ops{};
  ops.getattr = GetAttr;
  ops.readdir = ReadDir;
  ops.statfs = StatFs;
  ops.open = Open;
  ops.read = Read;
  return fuse_main(static_cast<int>(args.size()), args.data(), &ops, nullptr);
}
