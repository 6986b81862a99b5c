/*
 * Makes real mounts under a temporary directory for tests and takes them away again. Each maker
 * gets fresh paths from NewPath, runs the system's tools through Run or a FUSE server through
 * StartServer, notes the mount in mounted_ and returns its path; on failure it returns an empty
 * string and leaves the reason in error_. TearDown goes through mounted_ backwards, stops servers
 * before unmounting, and deletes root_ only once nothing is mounted below it. What is mounted is
 * read from /proc/self/mountinfo, and as root the process first moves into a mount namespace of
 * its own.
 */
#include "support/MountFixture.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <set>
#include <thread>

namespace tarvole::testing {
namespace fs = std::filesystem;

namespace {

// mountinfo escapes space, tab, newline and backslash as \ooo.
std::string Unescape(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // Three characters must follow the backslash; a shorter tail is copied as it stands.
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string oct = field.substr(i + 1, 3);
      if (oct.size() == 3 && oct.find_first_not_of("01234567") == std::string::npos) {
        // "\040" is read as octal 40, which is 32, a blank. The three digits are skipped here and
        // the backslash by the loop's own step.
        out += static_cast<char>(std::stoi(oct, nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

// One mount with its parent, the id of the mount it sits on; following the parents leads towards
// the root.
struct TableLine {
  int id = 0, parent = 0;
  std::string target;
};

// Keeps the order of the kernel's table, which HideMachineMounts relies on when it walks the list
// backwards.
std::vector<TableLine> MountLines() {
  std::vector<TableLine> lines;
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    TableLine t;
    std::string devno, root, target;
    if (!(fields >> t.id >> t.parent >> devno >> root >> target)) continue;
    t.target = Unescape(target);
    lines.push_back(t);
  }
  return lines;
}

// A path with several mounts stacked on it appears once for each of them.
std::vector<std::string> MountTargets() {
  std::vector<std::string> targets;
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, devno, root, target;
    if (fields >> id >> parent >> devno >> root >> target) targets.push_back(Unescape(target));
  }
  return targets;
}

// Looks in four fixed system directories and not in PATH, so a tool installed elsewhere counts as
// missing.
bool HasProgram(const std::string& name) {
  for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
    if (access((std::string(dir) + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

bool WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
  return static_cast<bool>(out);
}

}  // namespace

// Runs a program to its end and gathers its standard output and error in one text. The result is
// its exit status, 127 when it could not be executed, and -1 when it was not started or was ended
// by a signal.
int RunProgram(const std::vector<std::string>& argv, std::string* output) {
  int fds[2];
  // Close-on-exec keeps the pipe's own descriptors out of the program; the copies dup2 makes do
  // not carry the flag and stay open.
  if (argv.empty() || pipe2(fds, O_CLOEXEC) != 0) return -1;
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return -1;
  }
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    // With /dev/null as input, a tool that asks a question reads end of file and does not wait for
    // an answer.
    const int devNull = open("/dev/null", O_RDONLY);
    if (devNull >= 0) dup2(devNull, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // _exit skips the exit handlers and the buffered output that the child copied from the test
    // process.
    _exit(127);
  }
  // While the parent held this end open, the read below would not reach end of file.
  close(fds[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  // The pipe is emptied before the wait: a program that had filled it would otherwise block on its
  // write while the parent waited for it. A read broken off by a signal is tried again.
  while ((n = read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) text.append(buf, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Filled in for a failed program too, so the caller can show what it said.
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The sizes are in bytes, through -B1. When df fails, the default-constructed value is returned.
DfSpace DfSpaceOf(const std::string& path) {
  std::string out;
  DfSpace s;
  if (RunProgram({"df", "-B1", "--output=size,used,avail", path}, &out) != 0) return s;
  std::istringstream in(out);
  std::string header;
  // The first line holds the column titles; the numbers follow on the second.
  std::getline(in, header);
  in >> s.size >> s.used >> s.avail;
  return s;
}

// Compares the path as text with the kernel's table, so it must be spelled as the kernel has it,
// without a trailing slash. The mount itself is not touched, so one whose server hangs cannot
// stall the question.
bool IsMountPoint(const std::string& target) {
  for (const std::string& t : MountTargets()) {
    if (t == target) return true;
  }
  return false;
}

// An empty answer means that mounts can be made; otherwise it is the first obstacle found.
std::string MountFixture::WhyUnusable() {
  if (geteuid() != 0) return "needs root to mount filesystems";
  if (access("/dev/loop-control", F_OK) != 0) return "no loop devices (/dev/loop-control)";
  for (const char* tool : {"mount", "umount", "mkfs.ext4", "mksquashfs", "losetup"}) {
    if (!HasProgram(tool)) return std::string("missing tool: ") + tool;
  }
  return "";
}

// Adds to WhyUnusable what FUSE needs: a device open for reading and writing, and a test server
// built along with the tests.
std::string MountFixture::WhyNoFuse() {
  if (auto why = WhyUnusable(); !why.empty()) return why;
  if (access("/dev/fuse", R_OK | W_OK) != 0) return "no usable /dev/fuse";
#ifndef TARVOLE_TEST_FUSE
  return "the test FUSE server was not built (libfuse3-dev missing)";
#else
  return "";
#endif
}

// The static result makes this happen once in the process; later calls return the first outcome, a
// failure included. Programs started afterwards inherit the namespace and so see the same mounts.
std::string EnterPrivateMountNamespace() {
  static const std::string why = [] {
    if (geteuid() != 0) return std::string("needs root for a mount namespace");
    if (unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
    // A new namespace starts with copies of mounts that may still be shared with the old one.
    // Without making them private, all the way down, mounts made here could spread back to the
    // machine.
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return std::string("making / private: ") + std::strerror(errno);
    }
    return std::string();
  }();
  return why;
}

// Detaches the machine's mounts so that a test sees few beyond its own. It goes no further if the
// private namespace could not be had, since the unmounting would then strike the machine itself.
std::string HideMachineMounts() {
  if (auto why = EnterPrivateMountNamespace(); !why.empty()) return why;
  std::error_code ec;
  // What the test stands on, and the mounts that hold it, with the mounts
  // they sit on: those stay.
  std::vector<std::string> needed = {fs::temp_directory_path(ec).string(), fs::current_path(ec).string(),
                                     fs::read_symlink("/proc/self/exe", ec).parent_path().string(), TARVOLE_BINARY};
#ifdef TARVOLE_TEST_FUSE
  needed.push_back(TARVOLE_TEST_FUSE);
#endif
  // One snapshot serves the whole function; the ids and positions below refer to it even after
  // mounts have gone.
  const std::vector<TableLine> lines = MountLines();
  std::set<int> kept;
  // Climbs from one mount to its parents and keeps each. It stops at a mount already kept, whose
  // parents were dealt with then, or where the parent is not in the table. The step count bounds
  // the climb.
  auto keepWithParents = [&](std::size_t i) {
    for (std::size_t steps = 0; steps <= lines.size() && kept.insert(lines[i].id).second; ++steps) {
      const auto parent = std::find_if(lines.begin(), lines.end(), [&](const TableLine& t) { return t.id == lines[i].parent; });
      if (parent == lines.end()) return;
      i = static_cast<std::size_t>(parent - lines.begin());
    }
  };
  for (const std::string& path : needed) {
    std::size_t best = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string& t = lines[i].target;
      // The added slash stops /tmp from claiming /tmp2/x.
      const bool holds = t == "/" || path == t || path.rfind(t + "/", 0) == 0;
      // The longest target that holds the path wins: for /tmp/x, /tmp beats /. Among equal targets
      // the later line is taken, the mount stacked on top.
      if (holds && (best == lines.size() || t.size() >= lines[best].target.size())) best = i;
    }
    if (best < lines.size()) keepWithParents(best);
  }
  auto under = [](const std::string& target, const char* tree) {
    return target == tree || target.rfind(std::string(tree) + "/", 0) == 0;
  };
  // The last mounted first: mounts on mounts go before what they sit on.
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    // The mount table is itself read through /proc, and the loop and FUSE devices live in /dev, so
    // these trees stay.
    if (it->target == "/" || kept.count(it->id) || under(it->target, "/proc") || under(it->target, "/sys") ||
        under(it->target, "/dev"))
      continue;
    // A lazy unmount also removes a busy mount. EINVAL and ENOENT are passed over: the path is no
    // longer a mount point or no longer exists, as can happen once a mount above it has gone.
    if (umount2(it->target.c_str(), MNT_DETACH) != 0 && errno != EINVAL && errno != ENOENT) {
      return "cannot take " + it->target + " out of the test's namespace: " + std::strerror(errno);
    }
  }
  return "";
}

// Gives the source the kernel lists for a mounted path, or an empty string when nothing is mounted
// there.
std::string MountSource(const std::string& target) {
  std::ifstream in("/proc/self/mountinfo");
  std::string line, source;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, devno, root, at, field, type, from;
    if (!(fields >> id >> parent >> devno >> root >> at) || Unescape(at) != target) continue;
    // The number of optional fields varies from line to line; a lone "-" ends them, and the type
    // and the source come next.
    while (fields >> field && field != "-") {
    }
    // There is no early return: with several mounts on one path, the last line wins.
    if (fields >> type >> from) source = Unescape(from);
  }
  return source;
}

// Writes files of at most 64 KiB until no more than leaveBytes is available. The space is measured
// again before each file, because the filesystem's own bookkeeping takes some as well. False means
// that it could not be measured, or that 100000 files were not enough.
bool FillUntil(const std::string& target, std::int64_t leaveBytes) {
  const std::string chunk(1 << 16, 'x');
  for (int file = 0; file < 100000; ++file) {
    struct statvfs s {};
    if (statvfs(target.c_str(), &s) != 0) return false;
    const std::int64_t left = static_cast<std::int64_t>(s.f_bavail * s.f_frsize);
    if (left <= leaveBytes) return true;
    // The last file is cut to fit: with 100000 bytes left and 60000 to leave, it gets 40000.
    const std::int64_t want = std::min<std::int64_t>(left - leaveBytes, static_cast<std::int64_t>(chunk.size()));
    std::ofstream out(target + "/fill-" + std::to_string(file), std::ios::binary);
    out.write(chunk.data(), want);
    // Closing flushes the stream, so a full disk shows in the check that follows and not unseen in
    // the destructor.
    out.close();
    if (!out) return true;  // full before the mark: as full as it gets
  }
  return false;
}

MountFixture::MountFixture() : MountFixture([] {
    std::error_code ec;
    return fs::temp_directory_path(ec).string();
  }()) {}

MountFixture::MountFixture(const std::string& parent) {
  // Tests run side by side: a mount table shared with the others would change
  // under a test that compares letters, and a dead mount of one would stall all.
  if (geteuid() == 0) EnterPrivateMountNamespace();
  std::error_code ec;
  // Remembered so that TearDown can step out of a mount it is about to remove.
  startDirectory_ = fs::current_path(ec).string();
  std::string pattern = (fs::path(parent) / "tarvole-mounts-XXXXXX").string();
  // mkdtemp puts the real name in place of the Xs. If it fails, root_ stays empty, and the makers
  // test for that before anything else.
  if (mkdtemp(pattern.data()) != nullptr) root_ = pattern;
}

// After an explicit TearDown that removed everything, this second one finds mounted_ and root_
// empty and does nothing more.
MountFixture::~MountFixture() { TearDown(); }

// One counter serves all stems, so two calls with the same stem still give different paths.
// Nothing is created here.
std::string MountFixture::NewPath(const std::string& stem) {
  return root_ + "/" + stem + "-" + std::to_string(++serial_);
}

// Returns the empty string so that a maker can record the reason and leave in one statement.
std::string MountFixture::Fail(const std::string& why) {
  error_ = why;
  return "";
}

// On failure error_ holds the command line, its status and its output, so callers return an empty
// string without calling Fail.
bool MountFixture::Run(const std::vector<std::string>& argv) {
  std::string output;
  const int status = RunProgram(argv, &output);
  if (status == 0) return true;
  std::string command;
  for (const std::string& a : argv) command += (command.empty() ? "" : " ") + a;
  error_ = command + " failed (" + std::to_string(status) + "): " + output;
  return false;
}

// Makes an ext4 filesystem in an image file and mounts it through a loop device.
std::string MountFixture::Ext4(const std::string& label, int sizeMiB) {
  if (root_.empty()) return Fail("no temporary directory");
  const std::string image = NewPath("ext4") + ".img";
  const std::string target = NewPath("ext4");
  {
    std::ofstream create(image);
  }
  std::error_code ec;
  // Growing the empty file sets its length without writing data. The cast comes before the shift,
  // so sizes of 2048 MiB and more do not overflow an int.
  fs::resize_file(image, static_cast<std::uintmax_t>(sizeMiB) << 20, ec);
  if (ec) return Fail("cannot size " + image + ": " + ec.message());
  if (!fs::create_directory(target, ec)) return Fail("cannot create " + target);
  // -F lets mkfs work on a regular file, which is not a block device.
  if (!Run({"mkfs.ext4", "-q", "-F", "-L", label, image})) return "";
  if (!Run({"mount", "-o", "loop", image, target})) return "";
  // Noted only after the mount has succeeded, so TearDown has nothing to undo for the failures
  // above.
  mounted_.push_back({target});
  return target;
}

// As Ext4, with the formatting command left to the caller. Its first word must be a tool
// HasProgram can find, and the image is added as the last argument.
std::string MountFixture::Formatted(const std::vector<std::string>& format, int sizeMiB) {
  if (root_.empty()) return Fail("no temporary directory");
  if (format.empty() || !HasProgram(format.front())) return Fail("missing tool: " + (format.empty() ? "" : format.front()));
  const std::string image = NewPath("image") + ".img";
  const std::string target = NewPath("formatted");
  { std::ofstream create(image); }
  std::error_code ec;
  fs::resize_file(image, static_cast<std::uintmax_t>(sizeMiB) << 20, ec);
  if (ec) return Fail("cannot size " + image + ": " + ec.message());
  if (!fs::create_directory(target, ec)) return Fail("cannot create " + target);
  std::vector<std::string> argv = format;
  argv.push_back(image);
  if (!Run(argv)) return "";
  if (!Run({"mount", "-o", "loop", image, target})) return "";
  mounted_.push_back({target});
  return target;
}

// There is no image behind it; "tarvole-tmpfs" is the source that MountSource reports for such a
// mount.
std::string MountFixture::Tmpfs(int sizeMiB) {
  if (root_.empty()) return Fail("no temporary directory");
  const std::string target = NewPath("tmpfs");
  std::error_code ec;
  if (!fs::create_directory(target, ec)) return Fail("cannot create " + target);
  if (!Run({"mount", "-t", "tmpfs", "-o", "size=" + std::to_string(sizeMiB) + "m", "tarvole-tmpfs", target}))
    return "";
  mounted_.push_back({target});
  return target;
}

std::string MountFixture::BindDirectory() {
  if (root_.empty()) return Fail("no temporary directory");
  const std::string source = NewPath("bind-source");
  const std::string target = NewPath("bind");
  std::error_code ec;
  if (!fs::create_directory(source, ec) || !fs::create_directory(target, ec))
    return Fail("cannot create the bind directories");
  WriteFile(source + "/file.txt", "bound\n");
  if (!Run({"mount", "--bind", source, target})) return "";
  mounted_.push_back({target});
  return target;
}

// A file can only be bound over another file, so the empty target is created first.
std::string MountFixture::BindFile() {
  if (root_.empty()) return Fail("no temporary directory");
  const std::string source = NewPath("hosts-source");
  const std::string target = NewPath("hosts");
  if (!WriteFile(source, "127.0.0.1 localhost\n") || !WriteFile(target, ""))
    return Fail("cannot create the bind files");
  if (!Run({"mount", "--bind", source, target})) return "";
  mounted_.push_back({target});
  return target;
}

// The image is built from a directory in one go, so it needs no sizing beforehand, and it is
// mounted read-only.
std::string MountFixture::Squashfs() {
  if (root_.empty()) return Fail("no temporary directory");
  const std::string content = NewPath("squashfs-content");
  const std::string image = NewPath("squashfs") + ".img";
  const std::string target = NewPath("squashfs");
  std::error_code ec;
  if (!fs::create_directory(content, ec) || !fs::create_directory(target, ec))
    return Fail("cannot create the squashfs directories");
  WriteFile(content + "/readme.txt", std::string(20000, 'x'));
  if (!Run({"mksquashfs", content, image, "-quiet", "-noappend", "-no-progress"})) return "";
  if (!Run({"mount", "-t", "squashfs", "-o", "loop,ro", image, target})) return "";
  mounted_.push_back({target});
  return target;
}

// Starts a FUSE server as a child and waits until the mount table shows its target. The server has
// to stay in the foreground: one that put itself in the background would end the process watched
// here and be taken for a failure.
std::string MountFixture::StartServer(const std::vector<std::string>& argv, const std::string& target) {
  const pid_t pid = fork();
  if (pid < 0) return Fail("fork failed");
  if (pid == 0) {
    // A test killed before its teardown must not leave a server that holds a
    // mount stuck for everyone else: once the server is gone the mount answers
    // at once, with an error.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int devNull = open("/dev/null", O_RDWR);
    if (devNull >= 0) {
      dup2(devNull, 0);
      dup2(devNull, 1);
      dup2(devNull, 2);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  // Registered before the mount shows, so a server that mounts late is still
  // killed and its mount removed.
  mounted_.push_back({target, pid});
  // The steady clock keeps the ten seconds right even if the system time is changed meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (IsMountPoint(target)) return target;
    int status = 0;
    // This also reaps the child. Its number could then be given to another process, so the entry
    // is set to -1 and TearDown sends it no signal.
    if (waitpid(pid, &status, WNOHANG) == pid) {
      mounted_.back().server = -1;
      return Fail(argv[0] + " ended before mounting " + target);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The entry stays in mounted_ after a timeout, so TearDown still stops the server.
  return Fail(argv[0] + " did not mount " + target + " within 10 s");
}

std::string MountFixture::FuseIso() {
  if (root_.empty()) return Fail("no temporary directory");
  if (auto why = WhyNoFuse(); !why.empty()) return Fail(why);
  if (!HasProgram("genisoimage") || !HasProgram("fuseiso")) return Fail("needs genisoimage and fuseiso");
  const std::string content = NewPath("iso-content");
  const std::string image = NewPath("iso") + ".iso";
  const std::string target = NewPath("iso");
  std::error_code ec;
  if (!fs::create_directory(content, ec) || !fs::create_directory(target, ec))
    return Fail("cannot create the ISO directories");
  WriteFile(content + "/readme.txt", "disc\n");
  if (!Run({"genisoimage", "-quiet", "-V", "TARVOLE_CD", "-o", image, content})) return "";
  // -n: no ~/.mtab.fuseiso; -f: stays our child, so teardown can kill it.
  return StartServer({"fuseiso", "-n", image, target, "-f"}, target);
}

// blockStatfs, the subtype and allowOther only add options to the server's command line. Without
// the test server in the build, the arguments are marked as used and the call fails with a reason.
std::string MountFixture::Fuse(bool blockStatfs, const std::string& subtype, bool allowOther) {
  if (root_.empty()) return Fail("no temporary directory");
  if (auto why = WhyNoFuse(); !why.empty()) return Fail(why);
#ifdef TARVOLE_TEST_FUSE
  const std::string target = NewPath(blockStatfs ? "fuse-blocking" : "fuse");
  std::error_code ec;
  if (!fs::create_directory(target, ec)) return Fail("cannot create " + target);
  std::vector<std::string> argv{TARVOLE_TEST_FUSE, "-f", "-s"};
  if (blockStatfs) argv.push_back("--block-statfs");
  if (allowOther) {
    argv.push_back("-o");
    argv.push_back("allow_other");
  }
  if (!subtype.empty()) {
    argv.push_back("-o");
    argv.push_back("subtype=" + subtype);
  }
  argv.push_back(target);
  return StartServer(argv, target);
#else
  (void)blockStatfs;
  (void)subtype;
  (void)allowOther;
  return Fail("the test FUSE server was not built");
#endif
}

// Puts one mount on top of another: a formatted image is served as disk.img by the FUSE server,
// and that file is mounted through a loop device. Formatting comes first, on the plain file,
// before the server starts.
std::string MountFixture::ImageOnFuse(const std::vector<std::string>& mkfs, int sizeMiB) {
  if (root_.empty()) return Fail("no temporary directory");
  if (auto why = WhyNoFuse(); !why.empty()) return Fail(why);
#ifdef TARVOLE_TEST_FUSE
  const std::string image = NewPath("image") + ".img";
  const std::string served = NewPath("fuse-image");
  const std::string target = NewPath("on-fuse");
  {
    std::ofstream create(image);
  }
  std::error_code ec;
  fs::resize_file(image, static_cast<std::uintmax_t>(sizeMiB) << 20, ec);
  if (ec) return Fail("cannot size " + image + ": " + ec.message());
  if (!fs::create_directory(served, ec) || !fs::create_directory(target, ec)) return Fail("cannot create " + target);
  std::vector<std::string> argv = mkfs;
  argv.push_back(image);
  if (!Run(argv)) return "";
  // The served mount enters mounted_ before the one on top of it, so TearDown, going backwards,
  // removes the upper one while the server still runs.
  if (StartServer({TARVOLE_TEST_FUSE, "-f", "-s", "--image=" + image, served}, served).empty()) return "";
  if (!Run({"mount", "-o", "loop,ro", served + "/disk.img", target})) return "";
  // Served by the same server: signalled as one.
  mounted_.push_back({target, -1});
  // The upper mount's own entry has no server; this is how ServerOf finds the one behind it.
  serversOf_[target] = ServerOf(served);
  return target;
#else
  (void)mkfs;
  (void)sizeMiB;
  return Fail("the test FUSE server was not built");
#endif
}

// The shared servers are looked up first, because mounted_ holds -1 for those mounts. An unknown
// target also gives -1.
pid_t MountFixture::ServerOf(const std::string& target) const {
  if (const auto it = serversOf_.find(target); it != serversOf_.end()) return it->second;
  for (const Mounted& m : mounted_) {
    if (m.target == target) return m.server;
  }
  return -1;
}

std::string MountFixture::OtherUsersFuse(unsigned uid, const std::string& fsname) {
  if (root_.empty()) return Fail("no temporary directory");
  if (auto why = WhyNoFuse(); !why.empty()) return Fail(why);
  if (!HasProgram("setpriv")) return Fail("missing tool: setpriv");
#ifdef TARVOLE_TEST_FUSE
  const std::string target = NewPath("fuse-other");
  std::error_code ec;
  if (!fs::create_directory(target, ec)) return Fail("cannot create " + target);
  // libfuse names the real user as the mount's owner.
  const std::string id = std::to_string(uid);
  // setpriv changes only the real ids here, so the effective user remains root. It then executes
  // the server in the same process, so the child StartServer watches is the server itself.
  return StartServer({"setpriv", "--ruid=" + id, "--rgid=" + id, "--clear-groups", TARVOLE_TEST_FUSE, "-f", "-s",
                      "-o", "fsname=" + fsname, target},
                     target);
#else
  (void)uid;
  (void)fsname;
  return Fail("the test FUSE server was not built");
#endif
}

// The delay is handed to the server, which mounts as usual; StartServer looks only at the mount
// table and does not ask for the space.
std::string MountFixture::SlowFuse(int delayMs) {
  if (root_.empty()) return Fail("no temporary directory");
  if (auto why = WhyNoFuse(); !why.empty()) return Fail(why);
#ifdef TARVOLE_TEST_FUSE
  const std::string target = NewPath("fuse-slow");
  std::error_code ec;
  if (!fs::create_directory(target, ec)) return Fail("cannot create " + target);
  return StartServer({TARVOLE_TEST_FUSE, "-f", "-s", "--statfs-delay-ms=" + std::to_string(delayMs), target}, target);
#else
  (void)delayMs;
  return Fail("the test FUSE server was not built");
#endif
}

void MountFixture::TearDown() {
  // A test may have left the working directory inside one of the mounts.
  std::error_code ec;
  const std::string cwd = fs::current_path(ec).string();
  // A working directory inside a mount keeps it busy, and a plain unmount would fail.
  if (!root_.empty() && cwd.rfind(root_, 0) == 0) {
    if (chdir(startDirectory_.c_str()) != 0 && chdir("/") != 0) {
    }
  }
  // Backwards, because a later mount may rest on an earlier one.
  for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it) {
    if (it->server > 0) {
      // Killing the server first aborts any request stuck in it, so the unmount
      // below cannot wait on it.
      kill(it->server, SIGKILL);
      int status = 0;
      // The signal alone does not say when the server is gone. Waiting makes sure of it and leaves
      // no zombie.
      waitpid(it->server, &status, 0);
    }
    // Something may hold the mount for a moment longer, so up to three plain unmounts are tried,
    // 50 ms apart, each after a fresh look at the table.
    for (int attempt = 0; attempt < 3 && IsMountPoint(it->target); ++attempt) {
      if (umount2(it->target.c_str(), 0) != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    // The last resort: detaching takes the mount out of the tree at once, and the kernel finishes
    // when its last user lets go.
    if (IsMountPoint(it->target)) umount2(it->target.c_str(), MNT_DETACH);
  }
  mounted_.clear();
  if (root_.empty()) return;
  // Never delete through a mount that is still there.
  for (const std::string& t : MountTargets()) {
    // The directory and root_ are then left as they are, since deleting would reach into the
    // mounted files, those behind a bind mount included.
    if (t.rfind(root_ + "/", 0) == 0) return;
  }
  fs::remove_all(root_, ec);
  // From here on the makers fail with "no temporary directory".
  root_.clear();
}

}  // namespace tarvole::testing
