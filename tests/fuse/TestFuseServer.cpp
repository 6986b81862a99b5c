// A tiny FUSE filesystem for the tests: an empty root directory whose statfs
// answers with fixed figures, after a delay, or never, to stand for a slow or a
// dead network mount. SIGUSR1 brings a blocked server back: the statfs it is
// stuck in answers, and so does every one after it.
// Usage: tarvole_test_fuse [--block-statfs | --statfs-delay-ms=N] <fuse options> <mountpoint>
#define FUSE_USE_VERSION 31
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
int statfsDelayMs = 0;

int GetAttr(const char* path, struct stat* st, struct fuse_file_info*) {
  std::memset(st, 0, sizeof *st);
  if (std::strcmp(path, "/") != 0) return -ENOENT;
  st->st_mode = S_IFDIR | 0755;
  st->st_nlink = 2;
  return 0;
}

int ReadDir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, struct fuse_file_info*,
            enum fuse_readdir_flags) {
  if (std::strcmp(path, "/") != 0) return -ENOENT;
  fill(buf, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buf, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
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
    } else {
      args.push_back(argv[i]);
    }
  }
  // The network is back.
  signal(SIGUSR1, [](int) { blockStatfs = 0; });
  fuse_operations ops{};
  ops.getattr = GetAttr;
  ops.readdir = ReadDir;
  ops.statfs = StatFs;
  return fuse_main(static_cast<int>(args.size()), args.data(), &ops, nullptr);
}
