#include "platform/linux/disks/MountTable.h"

#include <libmount/libmount.h>
#include <sys/sysmacros.h>

#include <memory>

namespace tarvole {

namespace {
std::string OrEmpty(const char* s) { return s ? s : ""; }
}  // namespace

std::vector<MountEntry> ReadMountTable(const std::string& path) {
  std::vector<MountEntry> entries;
  std::unique_ptr<libmnt_table, void (*)(libmnt_table*)> table(mnt_new_table(), mnt_unref_table);
  if (!table || mnt_table_parse_file(table.get(), path.c_str()) != 0) return entries;
  std::unique_ptr<libmnt_iter, void (*)(libmnt_iter*)> iter(mnt_new_iter(MNT_ITER_FORWARD), mnt_free_iter);
  if (!iter) return entries;
  libmnt_fs* fs = nullptr;
  while (mnt_table_next_fs(table.get(), iter.get(), &fs) == 0) {
    MountEntry e;
    e.id = mnt_fs_get_id(fs);
    e.parentId = mnt_fs_get_parent_id(fs);
    const dev_t devno = mnt_fs_get_devno(fs);
    e.major = major(devno);
    e.minor = minor(devno);
    e.root = OrEmpty(mnt_fs_get_root(fs));
    e.target = OrEmpty(mnt_fs_get_target(fs));
    e.fsType = OrEmpty(mnt_fs_get_fstype(fs));
    e.source = OrEmpty(mnt_fs_get_source(fs));
    e.fsOptions = OrEmpty(mnt_fs_get_fs_options(fs));
    if (e.root.empty()) e.root.assign(1, '/');
    if (!e.target.empty()) entries.push_back(std::move(e));
  }
  return entries;
}

bool HasMountOption(const std::string& options, const std::string& name, std::string* value) {
  std::size_t start = 0;
  while (start <= options.size()) {
    std::size_t end = options.find(',', start);
    if (end == std::string::npos) end = options.size();
    const std::string item = options.substr(start, end - start);
    const std::size_t eq = item.find('=');
    if (item.substr(0, eq) == name) {
      if (value) *value = eq == std::string::npos ? "" : item.substr(eq + 1);
      return true;
    }
    start = end + 1;
  }
  return false;
}

std::string NormalisePath(const std::string& path) {
  if (path.empty() || path[0] != '/') return "";
  std::vector<std::string> parts;
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (const std::string& p : parts) {
    out += '/';
    out += p;
  }
  if (out.empty()) out.assign(1, '/');
  return out;
}

bool IsWithin(const std::string& path, const std::string& directory) {
  if (directory == "/") return !path.empty() && path[0] == '/';
  return path.compare(0, directory.size(), directory) == 0 &&
         (path.size() == directory.size() || path[directory.size()] == '/');
}

}  // namespace tarvole
