#pragma once
// Lines for the user on standard error, beside whatever the run writes: what
// was wrong with the command line, and the like.
#include "platform/Text.h"

namespace tarvole {

class Notes {
 public:
  virtual ~Notes() = default;
  // One line, CP437 as every text of the program; the line end is added.
  virtual void Tell(const Text& line) = 0;
};

}  // namespace tarvole
