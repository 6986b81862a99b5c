// Any byte count, as an integer or as the real of the totals -> the table's
// 13-character grouped field.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FuzzArguments.h"
#include "screen/NumberFormat.h"

using namespace tarvole;

namespace {

void RequireField(const Text& field) {
  // The table's columns never shift, whatever the number.
  fuzzing::Require(field.size() == 13);
  for (const char c : field) {
    const auto byte = static_cast<unsigned char>(c);
    fuzzing::Require(byte >= 0x20 && byte < 0x7F);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  std::int64_t integer;
  std::memcpy(&integer, data, sizeof integer);
  const Text grouped = FormatGrouped(integer);
  RequireField(grouped);
  // Up to ten digits the field is the number itself, grouped by threes.
  if (integer >= 0 && integer <= 9999999999LL) {
    Text digits;
    for (const char c : grouped) {
      if (c != ' ') digits += c;
    }
    fuzzing::Require(digits == std::to_string(integer));
  }

  double real;
  std::memcpy(&real, data, sizeof real);
  // Totals are sums of byte counts: finite, and never beyond what 24 drives of
  // the largest count hold.
  if (std::isfinite(real) && std::fabs(real) <= 24.0 * 9.3e18) RequireField(FormatGrouped(real));
  // As the integer's count of bytes would reach the totals.
  RequireField(FormatGrouped(static_cast<double>(integer)));
  return 0;
}
