#pragma once
// The command line as DOS gave it: one CP437 text.
#include "platform/Text.h"

namespace tarvole {

Text CommandLineFromArguments(int argc, char** argv);

}  // namespace tarvole
