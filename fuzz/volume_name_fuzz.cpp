// The volume-label search and back: a label in its 8.3 search form as the host
// gives it (or any name a search could hand over) -> the 11-character label of
// the table row.
#include <cstddef>
#include <cstdint>

#include "FuzzArguments.h"
#include "fakes/FakeDosServices.h"
#include "platform/linux/disks/VolumeLabel.h"
#include "survey/SurveyDrives.h"

using namespace tarvole;

namespace {

// Answers the label search for C: with a name fixed by the input.
class NamedSearch final : public testing::FakeDosServices {
 public:
  Text name;
  int FindFirstEntry(const Text& pattern, std::uint8_t, Text& found) override {
    fuzzing::Require(pattern == "C:\\*.*");
    found = name;
    return 0;
  }
};

bool MovesTheCursor(char c) { return c == '\x07' || c == '\x08' || c == '\x0A' || c == '\x0D'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Text raw(reinterpret_cast<const char*>(data + 1), size - 1);
  NamedSearch dos;
  // Even first byte: a label as the host keeps it, given in its search form.
  // Odd: the name exactly as some search might hand it over.
  const bool fromHost = (data[0] & 1) == 0;
  const Text label = fromHost ? LabelToCp437(raw) : raw;
  dos.name = fromHost ? LabelSearchForm(label) : raw;

  const Text shown = ReadVolumeLabel(dos, 3);
  fuzzing::Require(shown.size() == 11);
  for (const char c : shown) fuzzing::Require(!MovesTheCursor(c));
  if (fromHost) {
    // The dot the search put in is gone again: the label comes back whole.
    Text expected;
    for (const char c : label) {
      if (c != '.') expected += c;
    }
    expected.resize(11, ' ');
    fuzzing::Require(shown == expected);
  }
  return 0;
}
