#pragma once
// The notes on standard error, in the locale's character set.
#include "platform/Notes.h"

namespace tarvole {

class HostNotes final : public Notes {
 public:
  void Tell(const Text& line) override;
};

}  // namespace tarvole
