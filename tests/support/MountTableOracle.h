#pragma once
// libmount's reading of a mount table, in the program's terms: what our own
// parser is held to, by the tests and by the fuzz target. Header only, so the
// fuzz target can have it without GoogleTest; whoever includes it links
// libmount.
#include <libmount/libmount.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/disks/MountTable.h"

namespace tarvole::testing {

// libmount decides the form of a whole table from its first line that is not
// blank or a comment: mountinfo when it starts with two numbers. Lines with a
// zero byte are passed over first, as its reader does.
inline bool LibmountTakesAsMountinfo(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    const std::size_t zero = line.find('\0');
    if (zero != std::string_view::npos) {
      if (!last) continue;
      line = line.substr(0, zero);
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == '#') continue;
    unsigned a = 0, b = 0;
    return std::sscanf(std::string(line.substr(first)).c_str(), "%u %u", &a, &b) == 2;
  }
  return true;  // nothing to read: an empty table either way
}

// The entries as libmount reads `text`, or nothing when it would not read the
// text as mountinfo at all (it takes other forms too, such as fstab).
inline std::optional<std::vector<MountEntry>> LibmountReading(std::string_view text) {
  if (!LibmountTakesAsMountinfo(text)) return std::nullopt;
  std::vector<MountEntry> entries;
  if (text.empty()) return entries;
  std::unique_ptr<FILE, int (*)(FILE*)> stream(fmemopen(const_cast<char*>(text.data()), text.size(), "r"), fclose);
  std::unique_ptr<libmnt_table, void (*)(libmnt_table*)> table(mnt_new_table(), mnt_unref_table);
  if (!stream || !table || mnt_table_parse_stream(table.get(), stream.get(), "mountinfo") != 0) return entries;
  std::unique_ptr<libmnt_iter, void (*)(libmnt_iter*)> iter(mnt_new_iter(MNT_ITER_FORWARD), mnt_free_iter);
  auto orEmpty = [](const char* s) { return std::string(s ? s : ""); };
  libmnt_fs* fs = nullptr;
  while (iter && mnt_table_next_fs(table.get(), iter.get(), &fs) == 0) {
    MountEntry e;
    e.id = mnt_fs_get_id(fs);
    e.parentId = mnt_fs_get_parent_id(fs);
    const dev_t devno = mnt_fs_get_devno(fs);
    e.major = major(devno);
    e.minor = minor(devno);
    e.root = orEmpty(mnt_fs_get_root(fs));
    e.target = orEmpty(mnt_fs_get_target(fs));
    e.fsType = orEmpty(mnt_fs_get_fstype(fs));
    e.source = orEmpty(mnt_fs_get_source(fs));
    e.fsOptions = orEmpty(mnt_fs_get_fs_options(fs));
    if (e.root.empty()) e.root.assign(1, '/');
    if (!e.target.empty()) entries.push_back(std::move(e));
  }
  return entries;
}

// Where two readings differ: empty when they agree. libmount names the device
// behind "/dev/root" from this machine's sysfs; ours keeps the kernel's word,
// as df does, and the two agree on everything else of such an entry.
inline std::string DifferenceFromLibmount(const std::vector<MountEntry>& ours, const std::vector<MountEntry>& theirs) {
  auto show = [](const MountEntry& e) {
    return std::to_string(e.id) + " " + std::to_string(e.parentId) + " " + std::to_string(e.major) + ":" +
           std::to_string(e.minor) + " [" + e.root + "] [" + e.target + "] [" + e.fsType + "] [" + e.source + "] [" +
           e.fsOptions + "]";
  };
  for (std::size_t i = 0; i < ours.size() || i < theirs.size(); ++i) {
    if (i >= ours.size()) return "entry " + std::to_string(i) + " only in libmount's: " + show(theirs[i]);
    if (i >= theirs.size()) return "entry " + std::to_string(i) + " only in ours: " + show(ours[i]);
    MountEntry expected = theirs[i];
    if (ours[i].source == "/dev/root") expected.source = ours[i].source;
    if (show(ours[i]) != show(expected)) {
      return "entry " + std::to_string(i) + ":\n  ours      " + show(ours[i]) + "\n  libmount  " + show(expected);
    }
  }
  return "";
}

}  // namespace tarvole::testing
