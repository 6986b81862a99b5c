#pragma once
// What a pass asks of one drive, in one trip to a helper: the space of its
// directory (statfs, with the mount that answered) and, when the drive has a
// device, its label, read by the same helper right after. A drive costs its
// filesystem's latency once, and one that answers late gives both at once.
#include <optional>
#include <string>

#include "platform/linux/disks/LabelProbe.h"
#include "platform/linux/disks/SpaceProbe.h"
#include "platform/linux/guard/GuardedQuestions.h"

namespace tarvole {

struct DriveAnswer {
  std::optional<SpaceFigures> space;  // none: the drive did not answer, or failed
  bool labelAnswered = false;         // its label was read ("" for none)
  std::string label;                  // UTF-8 as stored
};

// The question for the drive whose directory is `path`; `label`, the label
// question of its device, when it has one. Its probe and text go in a
// GuardedQuestion; the probe runs where the label's work may run.
struct DriveQuestion {
  const Probe* probe = nullptr;
  std::string text;
};
DriveQuestion AskDrive(const std::string& path, const LabelQuestion* label);

// What the reply says.
DriveAnswer DriveAnswerFrom(const GuardedQuestions::Reply& reply);

// The same asked by the program itself, without a helper, of a mount whose
// answers the kernel gives from memory (see AnswersFromMemory): the space,
// and the label the filesystem tells (FS_IOC_GETFSLABEL). Nothing when the
// label cannot be had so: the question then goes to a helper. `before`: the
// space the directory gave last under the same mount table (AskSpaceHere).
// `measured`: its space as just measured, which is not asked again.
// `tableMount`: the mount the table that was just read has on top at `path`,
// taken as the answer's without asking (AskSpaceOfMount); 0: asked.
std::optional<DriveAnswer> AskDriveDirectly(const std::string& path, bool withLabel,
                                            const SpaceFigures* before = nullptr,
                                            const SpaceFigures* measured = nullptr, std::uint64_t tableMount = 0);

}  // namespace tarvole
