#include "platform/linux/DriveRegistry.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "platform/linux/SystemCalls.h"
#include "platform/linux/disks/FilesystemKinds.h"
#include "platform/linux/disks/MountCandidates.h"
#include "platform/linux/disks/PathProbe.h"
#include "platform/linux/disks/WorkingDirectory.h"

namespace tarvole {
namespace {

bool HasRoot(const std::vector<MountEntry>& table) {
  return std::any_of(table.begin(), table.end(), [](const MountEntry& e) { return e.target == "/"; });
}

// A FUSE filesystem without allow_other lets in a process whose real,
// effective and saved ids all are its owner's: with ids that differ (a
// set-user-id program) none lets it in. The effective user id comes along:
// the stuck record is its own, and needs no call of its own for it.
std::pair<MountViewer, std::uint32_t> RunningUser() {
  uid_t ruid = 0, euid = 0, suid = 0;
  gid_t rgid = 0, egid = 0, sgid = 0;
  getresuid(&ruid, &euid, &suid);
  getresgid(&rgid, &egid, &sgid);
  constexpr std::uint32_t kNobodyMounts = 0xFFFFFFFF;
  MountViewer viewer;
  viewer.uid = ruid == euid && euid == suid ? euid : kNobodyMounts;
  viewer.gid = rgid == egid && egid == sgid ? egid : kNobodyMounts;
  return {viewer, euid};
}

}  // namespace

DriveRegistry::DriveRegistry(const DiskOptions& options) : DriveRegistry(options, RunningUser()) {}

DriveRegistry::DriveRegistry(const DiskOptions& options, const std::pair<MountViewer, std::uint32_t>& user)
    : options_(options),
      viewer_(user.first),
      questions_(options.deadline),
      record_(options.usersRecord ? StuckRecord::UsersOwn(user.second) : StuckRecord(options.stuckRecord)) {
  stuckBefore_ = record_.Load();
  questions_.OnHeld([this](std::uint64_t tag, pid_t helper) { NoteStuck(tag, helper); });
  questions_.OnReleased([this](std::uint64_t, pid_t helper) {
    if (helper > 0) record_.Remove(helper);
  });
  // Said before the program asks a filesystem itself, which a dead mount
  // would hold for good: later would be too late.
  questions_.OnAskingHere([this] { TellUnguardedNow(); });
  // Watch first, read second: a change in between is then seen, not lost.
  if (options_.mountTable == kLiveMountTable) watch_ = std::make_unique<MountWatch>();
  Build(Patience(questions_.Deadline()), true);
}

DriveRegistry::~DriveRegistry() { questions_.TellStillOut(); }

std::chrono::milliseconds DriveRegistry::Patience(std::chrono::milliseconds wanted) {
  if (startOver_) return wanted;
  // What even a start whose deadline is spent gives the drives that answer
  // at once.
  constexpr std::chrono::milliseconds kLeast(40);
  const auto now = std::chrono::steady_clock::now();
  if (!firstAsk_) firstAsk_ = now;
  const auto left = questions_.Deadline() - std::chrono::duration_cast<std::chrono::milliseconds>(now - *firstAsk_);
  return std::min(wanted, std::max(left, kLeast));
}

GuardedQuestions::Reply DriveRegistry::AskOne(const Probe& probe, std::string text, std::uint64_t tag) {
  return questions_.AskOne(probe, std::move(text), tag, Patience(questions_.Deadline()));
}

MountWants DriveRegistry::Wants() const {
  MountWants wants;
  // The mounts that can hold the setting's directories, where they are named
  // and where their links lead.
  if (options_.drives) {
    for (const auto& [letter, directory] : ParseDriveSetting(*options_.drives)) wants.within.push_back(directory);
    for (const auto& [directory, canonical] : canonical_) wants.within.push_back(canonical);
  }
  // A letter keeps its directory: the mount there is kept, best or not.
  for (DriveNumber d = kFirstDrive; d <= kLastDrive; ++d) {
    if (!map_.Directory(d).empty()) wants.targets.push_back(map_.Directory(d));
  }
  // The mounts that can hold the working directory, so that the current
  // drive is found by its mount even among a filesystem's many.
  if (const std::string& here = PassPath(); !here.empty()) wants.within.push_back(here);
  return wants;
}

std::vector<MountEntry> DriveRegistry::ReadTable(const MountWants& wants) {
  const std::string& path = options_.mountTable;
  const std::string without = options_.drives ? " : les répertoires de TARVOLE_DRIVES sont mesurés sans elle"
                                              : " : C: est le système de fichiers de /";
  // The live table is read through the watch's descriptor when there is one.
  // Looked at before it is read: a FIFO put in its place must not block the
  // start.
  const int watched = watch_ && path == kLiveMountTable ? watch_->Descriptor() : -1;
  const int fd =
      watched >= 0 ? watched : RetryOnInterrupt([&] { return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); });
  // Read as a stream: of a table of thousands of mounts only the few that
  // can matter are kept.
  MountCandidates candidates(wants);
  tableCount_ = 0;
  if (fd >= 0) {
    // The watch has looked at its descriptor: the kernel's table.
    const bool regular =
        ScanMountLines(fd, [&candidates](const MountLine& line) { candidates.Add(line); }, fd == watched);
    if (fd != watched) close(fd);
    if (!regular) {
      Warn("tarvole: " + path + " n'est pas un fichier ordinaire, table des montages refusée" + without);
      return {};
    }
  }
  tableCount_ = candidates.Count();
  if (tableCount_ == 0) Warn("tarvole: table des montages illisible ou vide (" + path + ")" + without);
  return candidates.Take();
}

void DriveRegistry::Build(std::chrono::milliseconds patience, bool first) {
  const MountWants wants = Wants();
  // Reading the table is a look at it: the questions that follow within the
  // moment need no look of their own. A change meanwhile stays flagged.
  if (watch_) lastLook_ = std::chrono::steady_clock::now();
  table_ = ReadTable(wants);
  if (!HasRoot(table_)) {
    // In a chroot, or without a mount table: the root directory's filesystem
    // can still be measured, as a mount of its own.
    const PathFacts root = Inspect({"/"}, kPathProbe, patience).front();
    if (root.kind == PathKind::Directory) {
      if (tableCount_ != 0) Warn("tarvole: / n'est pas dans la table des montages (chroot ?) : mesuré sans elle");
      MountEntry e;
      e.id = static_cast<int>(root.mountId);
      e.parentId = e.id;
      e.major = root.major;
      e.minor = root.minor;
      e.root = e.target = "/";
      table_.push_back(e);
    }
  }
  // The map asks what it needs, in as few batches as it can: of the mount
  // points of the default map only whether they are directories, of the
  // setting's directories everything. What was asked is kept for the while,
  // in case the table has to be read again.
  std::unordered_map<std::string, PathFacts> asked;
  const PathBatchInspector inspect = [this, patience, &asked](const std::vector<std::string>& paths) {
    std::vector<std::string> fresh;
    for (const std::string& p : paths) {
      if (!asked.count(p)) fresh.push_back(p);
    }
    const std::vector<PathFacts> facts =
        fresh.empty() ? std::vector<PathFacts>{} : Inspect(fresh, options_.drives ? kPathProbe : kPathKindProbe, patience);
    for (std::size_t i = 0; i < fresh.size() && i < facts.size(); ++i) asked[fresh[i]] = facts[i];
    std::vector<PathFacts> out;
    for (const std::string& p : paths) out.push_back(asked[p]);
    return out;
  };
  const auto makeMap = [&] {
    if (first) {
      map_ = options_.drives ? DriveMap::FromSetting(*options_.drives, table_, inspect)
                             : DriveMap::FromMountTable(table_, inspect, viewer_);
    } else {
      map_.Update(table_, inspect);
    }
  };
  makeMap();
  // A directory of the setting that is a link to elsewhere is held by a mount
  // that may not have been kept: the table is read once more, keeping the
  // mounts above where the link leads.
  if (options_.drives) {
    bool learnt = false;
    for (const auto& [path, facts] : asked) {
      if (facts.kind != PathKind::Directory || facts.canonical.empty() || facts.canonical == path) continue;
      std::string& known = canonical_[path];
      learnt = learnt || known != facts.canonical;
      known = facts.canonical;
    }
    if (learnt) {
      table_ = ReadTable(Wants());
      makeMap();
    }
  }
  // The space each drive's mount point gave as it was asked, for the pass
  // that follows: only a mount the drive has.
  spaceOfMap_.assign(map_.DriveEnd(), std::nullopt);
  for (DriveNumber d = kFirstDrive; d < spaceOfMap_.size(); ++d) {
    const DriveSlot* slot = map_.Find(d);
    const auto facts = slot != nullptr ? asked.find(slot->directory) : asked.end();
    std::optional<SpaceFigures>& space = spaceOfMap_[d];
    if (facts != asked.end() && facts->second.space && slot->path == slot->mount.target &&
        facts->second.space->mountId == static_cast<std::uint64_t>(slot->mount.id))
      space = facts->second.space;
  }
  serials_.Update(map_);
  lost_ = {};
  fresh_.fill(true);
  seenMount_ = {};
  ++generation_;
  ReadDevices();
}

const MountEntry* DriveRegistry::HolderOf(const std::string& path) const {
  const MountEntry* holder = nullptr;
  for (const MountEntry& e : table_) {
    if (IsWithin(path, e.target) && (holder == nullptr || e.target.size() >= holder->target.size())) holder = &e;
  }
  return holder;
}

std::vector<PathFacts> DriveRegistry::Inspect(const std::vector<std::string>& paths, const Probe& probe,
                                           std::chrono::milliseconds patience) {
  std::unordered_map<std::string_view, const MountEntry*> byTarget;
  for (const MountEntry& e : table_) byTarget[e.target] = &e;
  std::vector<PathFacts> facts(paths.size());
  std::vector<GuardedQuestion> questions;
  std::vector<std::size_t> of;
  // The program's directory, kept while it asks from here.
  std::optional<ProgramDirectoryKept> kept;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string& path = paths[i];
    const auto exact = byTarget.find(path);
    const MountEntry* holder = exact != byTarget.end() ? exact->second : HolderOf(path);
    // A helper of an earlier run is still stuck there: no answer.
    if (holder != nullptr && InStuckMount(*holder)) continue;
    // A mount point the kernel knows from memory is asked here.
    if (exact != byTarget.end() && tarvole::AnswersFromMemory(*holder) && ReachedFromMemory(*holder) &&
        !questions_.IsOutAbout(static_cast<std::uint64_t>(holder->id))) {
      // Where it leads to the root of its mount, without a step into it.
      if (&probe == &kPathProbe) {
        if (auto mountPoint = MountPointFacts(path, static_cast<std::uint64_t>(holder->id))) {
          facts[i] = std::move(*mountPoint);
          continue;
        }
      }
      if (!kept) kept.emplace();
      GuardedQuestions::Reply reply = AskHere(probe, path);
      // A name longer than the question's room: asked again with all of it.
      if (WantsMoreRoom(reply)) reply = AskHere(kLongPathProbe, path);
      facts[i] = PathFactsFrom(reply);
      continue;
    }
    GuardedQuestion q;
    q.probe = &probe;
    q.text = path;
    q.tag = holder != nullptr ? static_cast<std::uint64_t>(holder->id) : 0;
    questions.push_back(std::move(q));
    of.push_back(i);
  }
  std::vector<GuardedQuestions::Reply> replies(questions.size());
  questions_.Ask(questions, replies, patience);
  for (std::size_t k = 0; k < questions.size(); ++k) {
    if (WantsMoreRoom(replies[k])) replies[k] = AskOne(kLongPathProbe, questions[k].text, questions[k].tag);
    facts[of[k]] = PathFactsFrom(replies[k]);
  }
  return facts;
}

bool DriveRegistry::InStuckMount(const MountEntry& mount) const {
  return std::any_of(stuckBefore_.begin(), stuckBefore_.end(), [&mount](const StuckMount& s) {
    return s.mountId == static_cast<std::uint64_t>(mount.id) && s.major == mount.major && s.minor == mount.minor;
  });
}

void DriveRegistry::NoteStuck(std::uint64_t tag, pid_t helper) {
  if (tag == 0 || helper <= 0) return;
  for (const MountEntry& e : table_) {
    if (static_cast<std::uint64_t>(e.id) != tag) continue;
    StuckMount stuck;
    stuck.mountId = tag;
    stuck.major = e.major;
    stuck.minor = e.minor;
    stuck.helper = helper;
    stuck.helperStart = ProcessStartTime(helper);
    if (!record_.Add(stuck) && options_.warnWithoutRecord) {
      Warn(record_.Path().empty()
               ? "tarvole: aucun répertoire privé (XDG_RUNTIME_DIR, /run/user/" + std::to_string(geteuid()) +
                     ", ~/.cache) pour noter les montages bloqués : chaque lancement attendra ce montage"
               : "tarvole: " + record_.Path() +
                     " refusé (pas un fichier privé de l'utilisateur) : chaque lancement attendra ce montage");
    }
    return;
  }
}

void DriveRegistry::LookAgainAtStuckRecord() {
  // Nothing to look at while no mount is held stuck: no cost for the others.
  if (!stuckBefore_.empty()) stuckBefore_ = record_.Load();
}

void DriveRegistry::Refresh(std::chrono::milliseconds patience, bool beforeAsking) {
  if (!watch_ || held_) return;
  // The classifier asks a few hundred questions within a millisecond, each
  // after a Refresh; one look at the table serves them all. A change made
  // meanwhile is not lost, the kernel keeps its flag: it is seen at most this
  // long after, well before the next pass.
  constexpr auto kLookAgainAfter = std::chrono::milliseconds(1);
  const auto now = std::chrono::steady_clock::now();
  // What the map measured stands only for a map that is the table's now.
  const bool measured = std::any_of(spaceOfMap_.begin(), spaceOfMap_.end(), [](const auto& s) { return s.has_value(); });
  if (now - lastLook_ < kLookAgainAfter && !(beforeAsking && measured)) return;
  lastLook_ = now;
  if (!watch_->Changed()) return;
  Build(patience, false);
}

std::uint64_t DriveRegistry::VolumeIdentity(std::uint8_t drive) const {
  const DriveSlot* slot = Find(drive);
  return slot != nullptr ? serials_.Of(slot->mount) : 0;
}

const std::string& DriveRegistry::PassPath() const {
  if (!passPath_) passPath_ = WorkingDirectoryPath();
  return *passPath_;
}

std::optional<DriveNumber> DriveRegistry::CurrentDrive() const {
  // Outside a pass the program may have moved since: read again.
  std::string path = held_ ? PassPath() : WorkingDirectoryPath();
  // Its mount changes only with the directory or the mount table: asked of
  // the kernel again only then, not at every pass.
  if (path != here_.path || generation_ != hereGeneration_) {
    here_ = ReadWorkingDirectory(std::move(path));
    hereGeneration_ = generation_;
  }
  const WorkingDirectory& here = here_;
  const MountEntry* holder = nullptr;
  // A recorded table numbers its mounts as it likes.
  if (here.mount && options_.mountTable == kLiveMountTable) {
    for (const MountEntry& e : table_) {
      if (static_cast<std::uint64_t>(e.id) == *here.mount) holder = &e;
    }
  }
  // Without /proc, or a table that is not the live one: the mount its path
  // leads to.
  if (holder == nullptr && !here.path.empty()) holder = HolderOf(here.path);
  std::optional<DriveNumber> drive = holder != nullptr ? map_.DriveOfFilesystem(*holder, here.path)
                                                       : map_.DriveHolding(here.path);
  if (drive && Find(*drive) == nullptr) drive.reset();
  return drive;
}

const DriveSlot* DriveRegistry::Find(std::uint8_t drive) const {
  if (drive < lost_.size() && lost_[drive]) return nullptr;
  return map_.Find(drive);
}

std::optional<SpaceFigures> DriveRegistry::TakeSpaceOfMap(std::uint8_t drive) {
  if (drive >= spaceOfMap_.size()) return std::nullopt;
  std::optional<SpaceFigures> space;
  space.swap(spaceOfMap_[drive]);
  return space;
}

bool DriveRegistry::Blocked(std::uint8_t drive) {
  const DriveSlot* slot = Find(drive);
  if (slot == nullptr) return false;
  // Any question about its mount, of whatever kind (its space, its label, a
  // boot sector): a second would only stick behind the first.
  return InStuckMount(slot->mount) || questions_.IsOut(kPathProbe, slot->directory) ||
         questions_.IsOut(kPathKindProbe, slot->directory) ||
         questions_.IsOutAbout(MountTag(drive));
}

bool DriveRegistry::AnswersFromMemory(std::uint8_t drive) {
  const DriveSlot* slot = Find(drive);
  // A directory below a mount point may have to be read from the device to
  // be found; a mount point is held in memory by its mount.
  if (slot == nullptr || slot->path != slot->mount.target || !tarvole::AnswersFromMemory(slot->mount)) return false;
  return ReachedFromMemory(slot->mount) && !Blocked(drive);
}

bool DriveRegistry::ReachedFromMemory(const MountEntry& mount) const {
  const MountEntry* at = &mount;
  for (std::size_t steps = 0; at->target != "/"; ++steps) {
    if (steps > table_.size()) return false;
    const auto parent =
        std::find_if(table_.begin(), table_.end(), [at](const MountEntry& e) { return e.id == at->parentId; });
    // A mount the table was not kept for: not known, so not asked here.
    if (parent == table_.end() || !WalkedThroughFromMemory(*parent)) return false;
    at = &*parent;
  }
  return true;
}

GuardedQuestions::Reply DriveRegistry::AskHere(const Probe& probe, const std::string& text) {
  std::string answer(probe.answerRoom, '\0');
  long n = text.size() < kQuestionRoom ? probe.work(text.c_str(), text.size(), answer.data(), answer.size()) : -1;
  if (n > static_cast<long>(answer.size())) n = -1;
  return ReplyOf(n, answer.data(), false);
}

std::uint64_t DriveRegistry::TakeFreshTableMount(std::uint8_t drive) {
  const DriveSlot* slot = Find(drive);
  if (slot == nullptr || !fresh_[drive]) return 0;
  fresh_[drive] = false;
  if (options_.mountTable != kLiveMountTable || slot->path != slot->mount.target) return 0;
  return slot->mount.id > 0 ? static_cast<std::uint64_t>(slot->mount.id) : 0;
}

std::uint64_t DriveRegistry::MountTag(std::uint8_t drive) const {
  const DriveSlot* slot = Find(drive);
  return slot != nullptr && slot->mount.id > 0 ? static_cast<std::uint64_t>(slot->mount.id) : 0;
}

bool DriveRegistry::FromOwnMount(std::uint8_t drive, std::uint64_t mountId) {
  const DriveSlot* slot = Find(drive);
  if (slot == nullptr) return false;
  // A recorded table numbers its mounts as it likes: nothing to compare.
  if (mountId == 0 || options_.mountTable != kLiveMountTable) return true;
  std::uint64_t& own = seenMount_[drive];
  if (own == 0) own = slot->mount.id > 0 ? static_cast<std::uint64_t>(slot->mount.id) : mountId;
  if (own == mountId) return true;
  lost_[drive] = true;
  return false;
}

void DriveRegistry::ReadDevices() {
  // Letters on the same filesystem (directories of one disk) have the same
  // device: sysfs is read once for each.
  std::map<std::tuple<std::uint32_t, std::uint32_t, std::string>, std::size_t> read;
  devices_.assign(map_.DriveEnd(), BlockDevice{});
  for (std::size_t d = 1; d < devices_.size(); ++d) {
    const DriveSlot* slot = map_.Find(static_cast<std::uint8_t>(d));
    if (slot == nullptr) continue;
    const auto [it, fresh] = read.emplace(std::make_tuple(slot->mount.major, slot->mount.minor, slot->mount.source), d);
    devices_[d] = fresh ? FindBlockDevice(slot->mount, options_.sysfsRoot) : devices_[it->second];
  }
}

const BlockDevice& DriveRegistry::Device(std::uint8_t drive) const {
  static const BlockDevice kNone;
  return drive >= kFirstDrive && drive < devices_.size() ? devices_[drive] : kNone;
}

void DriveRegistry::Warn(const std::string& line) {
  if (told_.insert(line).second) warnings_.push_back(line);
}

std::string DriveRegistry::UnguardedWarning() const {
  const int why = questions_.Unguarded();
  if (why == 0) return "";
  const char* reason = why == EAGAIN                     ? "trop de processus"
                       : why == ENOMEM                   ? "mémoire insuffisante"
                       : why == EMFILE || why == ENFILE ? "trop de fichiers ouverts"
                                                         : "refusé par le système";
  return std::string("tarvole: pas de processus auxiliaire (") + reason +
         ") : les lecteurs sont interrogés directement, un montage mort peut bloquer Tarvole";
}

void DriveRegistry::TellUnguardedNow() {
  const std::string line = UnguardedWarning();
  if (line.empty() || !told_.insert(line).second) return;
  const std::string text = line + "\n";
  WriteAll(2, text.data(), text.size());
}

std::vector<std::string> DriveRegistry::TakeWarnings() {
  if (const std::string line = UnguardedWarning(); !line.empty()) Warn(line);
  std::vector<std::string> out;
  out.swap(warnings_);
  return out;
}

}  // namespace tarvole
