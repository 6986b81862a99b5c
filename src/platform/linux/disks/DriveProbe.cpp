#include "platform/linux/disks/DriveProbe.h"

#include <algorithm>
#include <cstring>

#include "platform/linux/disks/LabelSources.h"

namespace tarvole {
namespace {

// The question: the path and its zero, then, for a label, the label work
// (a function of this program: a helper runs in the same address space, a
// clone or a fork of it) and the label question's own text.
// The answer: the space's bytes, one byte saying what came of the label
// (kNoLabelAsked, kLabelFailed, kLabelRead), then the label.
constexpr char kNoLabelAsked = 0, kLabelFailed = 1, kLabelRead = 2;
// Labels are at most 256 bytes (Btrfs); the rest of the room is slack.
constexpr std::size_t kLabelRoom = 512;

long DriveWork(const char* question, std::size_t length, char* out, std::size_t capacity) {
  const std::size_t pathLength = strnlen(question, length);
  if (capacity < kSpaceAnswerBytes + 1) return -1;
  const long space = kSpaceProbe.work(question, pathLength, out, kSpaceAnswerBytes);
  if (space != static_cast<long>(kSpaceAnswerBytes)) return -1;
  char* status = out + kSpaceAnswerBytes;
  *status = kNoLabelAsked;
  const std::size_t labelAt = pathLength + 1 + sizeof(ProbeWork);
  if (labelAt > length) return space + 1;
  ProbeWork labelWork = nullptr;
  std::memcpy(&labelWork, question + pathLength + 1, sizeof labelWork);
  const long label = labelWork(question + labelAt, length - labelAt, status + 1, capacity - kSpaceAnswerBytes - 1);
  *status = label < 0 ? kLabelFailed : kLabelRead;
  return space + 1 + std::max(label, 0L);
}

const Probe kDriveProbe{DriveWork, WorkPlace::SharedMemory,
                        static_cast<std::uint32_t>(kSpaceAnswerBytes + 1 + kLabelRoom)};
const Probe kDriveProbeOwnMemory{DriveWork, WorkPlace::OwnMemory, kDriveProbe.answerRoom};

}  // namespace

DriveQuestion AskDrive(const std::string& path, const LabelQuestion* label) {
  DriveQuestion q{&kDriveProbe, path};
  if (label == nullptr || label->probe == nullptr) return q;
  if (label->probe->place == WorkPlace::OwnMemory) q.probe = &kDriveProbeOwnMemory;
  q.text.push_back('\0');
  q.text.append(reinterpret_cast<const char*>(&label->probe->work), sizeof(ProbeWork));
  q.text += label->text;
  return q;
}

DriveAnswer DriveAnswerFrom(const GuardedQuestions::Reply& reply) {
  DriveAnswer a;
  if (reply.outcome != GuardedQuestions::Outcome::Answered || reply.answer.size() < kSpaceAnswerBytes + 1) return a;
  const std::string_view answer(reply.answer);
  a.space = SpaceFromAnswer(answer.substr(0, kSpaceAnswerBytes));
  a.labelAnswered = answer[kSpaceAnswerBytes] == kLabelRead;
  if (a.labelAnswered) a.label = std::string(answer.substr(kSpaceAnswerBytes + 1));
  return a;
}

std::optional<DriveAnswer> AskDriveDirectly(const std::string& path, bool withLabel, const SpaceFigures* before,
                                            const SpaceFigures* measured, std::uint64_t tableMount) {
  DriveAnswer a;
  if (measured != nullptr) {
    a.space = *measured;
  } else {
    a.space = tableMount != 0 ? AskSpaceOfMount(path.c_str(), tableMount) : AskSpaceHere(path.c_str(), before);
  }
  if (!a.space) return a;
  if (!withLabel) return a;
  char label[kLabelRoom];
  const long n = LabelFromFilesystem(path.c_str(), label, sizeof label);
  if (n < 0) return std::nullopt;
  a.labelAnswered = true;
  a.label.assign(label, static_cast<std::size_t>(n));
  return a;
}

}  // namespace tarvole
