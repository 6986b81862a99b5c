#pragma once
// Volume labels: read from the device, made safe for the screen in code page
// 437, and given in the 8.3 form of the DOS volume-label search.
#include <optional>
#include <string>

#include "platform/Text.h"

namespace tarvole {

// libblkid's reading of the label in the device's superblock: "" for none;
// nothing when the device cannot be opened.
std::optional<std::string> ProbeDeviceLabel(const std::string& node);

// The label stored on the block device `node` (UTF-8), from its superblock, or
// from the udev by-label links when the device cannot be read. Nothing when it
// has none.
std::optional<std::string> ReadDeviceLabel(const std::string& node,
                                           const std::string& byLabelDirectory = "/dev/disk/by-label");

// The label in code page 437, one byte per character, at most 11: a character
// that CP437 lacks (or a byte that is not UTF-8) becomes "?", and a control
// character "_", so that no label can move the cursor or ring the bell.
Text LabelToCp437(const std::string& utf8);

// As the volume-label search gives it: a dot after the eighth character.
Text LabelSearchForm(const Text& label);

}  // namespace tarvole
