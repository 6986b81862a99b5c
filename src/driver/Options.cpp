#include "driver/Options.h"

namespace tarvole {

// Placeholder until the option parser lands.
bool ParseOptions(ProgramState&, Console&, const Text&) { return true; }

Text FoldAccentsUpper(const Text& text) { return text; }

}  // namespace tarvole
