// Makes or removes N bind mounts for the benchmarks: DIR/sources/<i> bound at
// DIR/binds/<i>, directories of the filesystem that holds DIR, as a container
// host has them by the thousand. One mount(2) each, so ten thousand take a
// second, not the minutes of as many mount commands. Meant for a mount
// namespace of the benchmark's own (unshare -m): nothing else sees them.
//
//   bind_mounts make N DIR
//   bind_mounts remove N DIR
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[1], "make") != 0 && std::strcmp(argv[1], "remove") != 0)) {
    std::fprintf(stderr, "usage: bind_mounts make|remove N DIR\n");
    return 2;
  }
  const bool make = std::strcmp(argv[1], "make") == 0;
  const long n = std::strtol(argv[2], nullptr, 10);
  const std::string dir = argv[3];
  const std::string sources = dir + "/sources", binds = dir + "/binds";
  if (make) {
    mkdir(sources.c_str(), 0755);
    mkdir(binds.c_str(), 0755);
  }
  for (long i = 1; i <= n; ++i) {
    const std::string source = sources + "/" + std::to_string(i), target = binds + "/" + std::to_string(i);
    if (!make) {
      umount2(target.c_str(), MNT_DETACH);
      continue;
    }
    if ((mkdir(source.c_str(), 0755) != 0 && errno != EEXIST) || (mkdir(target.c_str(), 0755) != 0 && errno != EEXIST) ||
        mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      std::fprintf(stderr, "bind_mounts: %s: %s\n", target.c_str(), std::strerror(errno));
      return 1;
    }
  }
  return 0;
}
