// A volume label as the device gives it (UTF-8, or any bytes at all) -> the
// CP437 label the table draws, and its 8.3 search form.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzArguments.h"
#include "platform/linux/disks/VolumeLabel.h"

using namespace tarvole;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string utf8(reinterpret_cast<const char*>(data), size);
  const Text label = LabelToCp437(utf8);

  // At most eleven characters, never more than the bytes given, and none that
  // a terminal or the console would act on.
  fuzzing::Require(label.size() <= 11);
  fuzzing::Require(label.size() <= size);
  for (const char c : label) {
    const auto byte = static_cast<unsigned char>(c);
    fuzzing::Require(byte >= 0x20 && byte != 0x7F);
  }
  // Plain ASCII text passes unchanged, up to the label's length.
  bool printable = true;
  for (std::size_t i = 0; i < size && i < 11; ++i) printable = printable && data[i] >= 0x20 && data[i] < 0x7F;
  if (printable) fuzzing::Require(label == utf8.substr(0, label.size()) && label.size() == std::min<std::size_t>(size, 11));

  const Text search = LabelSearchForm(label);
  fuzzing::Require(search.size() == label.size() + (label.size() > 8 ? 1 : 0));
  if (label.size() > 8) fuzzing::Require(search[8] == '.' && search.substr(0, 8) == label.substr(0, 8));
  return 0;
}
