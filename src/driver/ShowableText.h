#pragma once
// Host strings (directories, sources, labels as stored) made safe to show in a
// report's line: what a terminal would act on, or read the wrong way round,
// never reaches it.
#include <string>

namespace tarvole {

// Control characters become "_", bytes that are not UTF-8 and the marks that
// reorder text become "?". The result is UTF-8 and holds no control byte.
std::string ShowableText(const std::string& hostBytes);

}  // namespace tarvole
