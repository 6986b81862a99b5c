/*
 * Finds the label of a block device and shapes it for DOS use. ReadDeviceLabel asks libblkid first
 * and turns to the by-label links only when no probe could be made for the device: an empty string
 * from the probe means no label and ends the search. LabelToCp437 and LabelSearchForm are separate
 * steps on the text, the first cutting it to kLabelLength bytes and the second adding the dot.
 */
#include "platform/linux/disks/VolumeLabel.h"

#include <blkid/blkid.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <memory>

#include "platform/Cp437.h"
#include "platform/DosServices.h"

namespace tarvole {

std::optional<std::string> ProbeDeviceLabel(const std::string& node) {
  std::unique_ptr<blkid_struct_probe, void (*)(blkid_probe)> probe(blkid_new_probe_from_filename(node.c_str()),
                                                                   blkid_free_probe);
  if (!probe) return std::nullopt;
  blkid_probe_enable_superblocks(probe.get(), 1);
  blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_LABEL);
  // Any result but success counts as no label, so it does not send ReadDeviceLabel to the links.
  if (blkid_do_safeprobe(probe.get()) != 0) return std::string();
  // The value found lies in memory the probe owns, so it is copied into a string before the probe
  // is freed on return.
  const char* data = nullptr;
  std::size_t length = 0;
  if (blkid_probe_lookup_value(probe.get(), "LABEL", &data, &length) != 0 || data == nullptr) return std::string();
  // The value comes with its terminating zero counted.
  std::string label(data, length);
  while (!label.empty() && label.back() == '\0') label.pop_back();
  return label;
}

namespace {

// udev writes unsafe bytes of a link name as \xHH.
std::string DecodeLinkName(const std::string& name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // In "My\x20Disk" the four characters of the escape become one space: i moves on by 3 here and
    // by 1 in the loop. Both hex digits are checked first because std::stoi throws on text it
    // cannot convert; a backslash that starts no full escape is kept as it is.
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
        std::isxdigit(static_cast<unsigned char>(name[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(name[i + 3]))) {
      out += static_cast<char>(std::stoi(name.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += name[i];
    }
  }
  return out;
}

// The link in `directory` that leads to the same device as `node`.
std::optional<std::string> LabelFromLinks(const std::string& node, const std::string& directory) {
  DIR* links = opendir(directory.c_str());
  if (links == nullptr) return std::nullopt;
  std::optional<std::string> label;
  struct stat device;
  if (stat(node.c_str(), &device) == 0 && S_ISBLK(device.st_mode)) {
    while (const dirent* link = readdir(links)) {
      if (link->d_name[0] == '.') continue;
      struct stat st;
      // With flags 0 the link is followed, so st describes the device it leads to. Device numbers
      // are compared, not paths, because one device can have several node names.
      if (fstatat(dirfd(links), link->d_name, &st, 0) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == device.st_rdev) {
        label = DecodeLinkName(link->d_name);
        break;
      }
    }
  }
  closedir(links);
  return label;
}

}  // namespace

std::optional<std::string> ReadDeviceLabel(const std::string& node, const std::string& byLabelDirectory) {
  std::optional<std::string> label = ProbeDeviceLabel(node);
  if (!label) label = LabelFromLinks(node, byLabelDirectory);
  if (!label || label->empty()) return std::nullopt;
  return label;
}

Text LabelToCp437(const std::string& utf8) {
  Text out;
  DecodeUtf8(utf8, [&out](char32_t codePoint, bool valid) {
    // The return only skips this character; later ones are dropped in the same way.
    if (out.size() >= kLabelLength) return;
    int byte = valid ? CodePointToCp437(codePoint) : -1;
    // Set before the "?" fallback, so a tab becomes "_" whether or not the code page has a byte
    // for it.
    if (valid && (codePoint < 0x20 || codePoint == 0x7F)) byte = '_';
    if (byte < 0) byte = '?';
    // A picture such as U+263A maps back to the control byte 01h: still a
    // control byte to whoever writes it.
    if (byte < 0x20 || byte == 0x7F) byte = '_';
    out += static_cast<char>(byte);
  });
  return out;
}

Text LabelSearchForm(const Text& label) {
  Text name = label.substr(0, kLabelLength);
  // "BACKUPDISK1" becomes "BACKUPDI.SK1"; a label of eight characters or fewer gets no dot.
  if (name.size() > 8) name.insert(8, 1, '.');
  return name;
}

}  // namespace tarvole
