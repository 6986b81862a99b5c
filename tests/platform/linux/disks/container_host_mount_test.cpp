// A container host, made for real in a mount namespace of a child process:
// thirty bind mounts of root-filesystem directories, ten overlays and three
// tmpfs. The program's table shows C: and the three tmpfs drives, and nothing
// the test did not make. Needs root.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>

#include "platform/linux/disks/FilesystemKinds.h"
#include "platform/linux/disks/MountTable.h"

namespace tarvole::testing {
namespace {
namespace fs = std::filesystem;

// What a child found, for the test to judge: "skip <why>", "fail <why>", or
// "kept <n>" followed by the program's output. <n> counts the mounts that had
// to stay for the program to run at all (the one holding it, when that is not
// the root filesystem), each a drive of its own.
void Report(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

// Everything the child writes to `fd` until it closes it, then the child
// reaped.
std::string ReadToEndAndReap(int fd, pid_t child) {
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  close(fd);
  int status = 0;
  waitpid(child, &status, 0);
  return out;
}

std::string Output(const std::vector<std::string>& argv) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return "";
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], 1);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 2);
    close(pipeFds[0]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(pipeFds[1]);
  return ReadToEndAndReap(pipeFds[0], pid);
}

// A directory of the root filesystem to work in: /tmp, once whatever was
// mounted on it is gone, or another one of the root filesystem.
std::string WorkDirectory() {
  struct stat rootStat;
  if (stat("/", &rootStat) != 0) return "";
  for (const char* parent : {"/tmp", "/var/tmp", "/root", "/"}) {
    std::string pattern = std::string(parent) + (parent[1] ? "/" : "") + "tarvole-containers-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) continue;
    struct stat st;
    if (stat(pattern.c_str(), &st) == 0 && st.st_dev == rootStat.st_dev) return pattern;
    rmdir(pattern.c_str());
  }
  return "";
}

// Runs in the child, in its own mount namespace; what it mounts goes with it.
std::string MakeContainerHostAndRun() {
  if (unshare(CLONE_NEWNS) != 0) return std::string("skip unshare: ") + std::strerror(errno);
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "skip making / private";
  // Only what the program needs stays: the root, the kernel's trees, /dev's
  // own filesystems, and the mounts the program and its libraries live on.
  const std::string binary = fs::canonical(TARVOLE_BINARY).string();
  const auto table = ReadMountTable();
  const MountEntry* rootMount = nullptr;
  for (const MountEntry& e : table) {
    if (e.target == "/") rootMount = &e;
  }
  if (rootMount == nullptr) return "skip no root filesystem in the mount table";
  int kept = 0;
  for (auto it = table.rbegin(); it != table.rend(); ++it) {
    const MountEntry& e = *it;
    const bool holdsProgram = IsWithin(binary, e.target) || IsWithin("/usr/lib", e.target) || IsWithin("/lib", e.target);
    if (e.target == "/" || IsUnderKernelTree(e.target) || (IsWithin(e.target, "/dev") && IsPseudoFilesystem(e.fsType))) {
      continue;
    }
    if (holdsProgram) {
      if (!IsPseudoFilesystem(e.fsType) && (e.major != rootMount->major || e.minor != rootMount->minor)) ++kept;
      continue;
    }
    umount2(e.target.c_str(), MNT_DETACH);
  }

  const std::string work = WorkDirectory();
  if (work.empty()) return "skip no writable directory on the root filesystem";
  struct Cleanup {
    std::string work;
    ~Cleanup() {
      for (const MountEntry& e : ReadMountTable()) {
        if (IsWithin(e.target, work)) umount2(e.target.c_str(), MNT_DETACH);
      }
      std::error_code ec;
      fs::remove_all(work, ec);
    }
  } cleanup{work};

  for (int i = 0; i < 30; ++i) {
    const std::string source = work + "/source-" + std::to_string(i), target = work + "/bind-" + std::to_string(i);
    fs::create_directory(source);
    fs::create_directory(target);
    if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) return "skip bind mount: " + std::string(std::strerror(errno));
  }
  for (int i = 0; i < 10; ++i) {
    const std::string base = work + "/container-" + std::to_string(i);
    for (const char* d : {"lower", "upper", "work", "merged"}) fs::create_directories(base + "/" + d);
    const std::string options = "lowerdir=" + base + "/lower,upperdir=" + base + "/upper,workdir=" + base + "/work";
    if (mount("overlay", (base + "/merged").c_str(), "overlay", 0, options.c_str()) != 0) {
      return "skip overlay: " + std::string(std::strerror(errno));
    }
  }
  for (int i = 0; i < 3; ++i) {
    const std::string target = work + "/scratch-" + std::to_string(i);
    fs::create_directory(target);
    const std::string size = "size=" + std::to_string(3 + 2 * i) + "m";
    if (mount("tarvole-scratch", target.c_str(), "tmpfs", 0, size.c_str()) != 0) return "fail tmpfs";
  }
  return "kept " + std::to_string(kept) + "\n" + Output({binary, "/NOBIP"});
}

// The letter and capacity of each row of the table.
std::vector<std::pair<char, std::string>> Rows(const std::string& output) {
  static const std::regex row("^║ [ \\[]([C-Z])[ \\]] │[^│]*│ *([0-9][0-9 ]*[0-9](?: [KM]o)?) │");
  std::vector<std::pair<char, std::string>> rows;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::smatch m;
    if (std::regex_search(line, m, row)) rows.emplace_back(m[1].str()[0], m[2].str());
  }
  return rows;
}

TEST(ContainerHost, TableShowsTheRootAndTheTmpfsNotTheBindMountsOrOverlays) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount filesystems";
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipeFds[0]);
    std::string result;
    try {
      result = MakeContainerHostAndRun();
    } catch (const std::exception& e) {
      result = std::string("fail ") + e.what();
    }
    Report(pipeFds[1], result);
    _exit(0);
  }
  close(pipeFds[1]);
  const std::string result = ReadToEndAndReap(pipeFds[0], child);

  if (result.rfind("skip ", 0) == 0) GTEST_SKIP() << result.substr(5);
  ASSERT_EQ(result.rfind("kept ", 0), 0u) << result;
  const int kept = std::stoi(result.substr(5));
  const auto rows = Rows(result);
  ASSERT_FALSE(rows.empty()) << result;
  EXPECT_EQ(rows.front().first, 'C') << result;
  // 3, 5 and 7 MiB: the tmpfs, each under a letter of its own.
  for (const char* size : {"3 145 728", "5 242 880", "7 340 032"}) {
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [&](const auto& r) { return r.second == size; }), 1) << size << "\n" << result;
  }
  EXPECT_EQ(rows.size(), 4u + static_cast<std::size_t>(kept)) << result;
  // No letter went to a bind mount or an overlay, not even one the table then
  // hides as showing C: again: the letters follow one another.
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].first, static_cast<char>('C' + i)) << result;
}

}  // namespace
}  // namespace tarvole::testing
