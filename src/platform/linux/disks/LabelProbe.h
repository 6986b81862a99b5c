#pragma once
// The question of a drive's volume label. The kinds of filesystem whose
// superblock this program reads itself go to a helper that shares the
// program's memory; every other kind goes to libblkid, in a forked helper of
// its own. Either way a device the user may not read is looked up among the
// udev by-label links instead.
#include <string>

#include "platform/linux/guard/GuardedQuestions.h"

namespace tarvole {

struct LabelQuestion {
  const Probe* probe = nullptr;
  std::string text;
};

// The label question for the device `node` that holds a filesystem of type
// `fsType` (the mount table's).
LabelQuestion AskLabel(const std::string& fsType, const std::string& node);

// The answer's label, UTF-8 as stored; empty for none.
inline std::string LabelFrom(const GuardedQuestions::Reply& reply) {
  return reply.outcome == GuardedQuestions::Outcome::Answered ? reply.answer : std::string();
}

}  // namespace tarvole
