/*
 * Answers DOS software interrupts by filling registers and buffers from what the drive map knows.
 * Int21, Int2F and Int25 each refresh the map first; the first two then judge drives by the flags
 * of FactsOf, kept until the map's generation changes. Far pointers handed back in DS:BX lead into
 * farMemory_, which the caller reads through ReadFarByte and ReadFarWord. Int25 returns device
 * sectors, with sector 0 coming from a batch that ReadBootSectors gathers for the whole map.
 */
#include "platform/linux/HostDosMachine.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/disks/FilesystemKinds.h"
#include "platform/linux/disks/SectorProbe.h"

namespace tarvole {
namespace {

constexpr std::uint16_t kHostSegment = 0xF000;
constexpr std::uint16_t kMediaIdOffset = 0x00;
// The media byte sits below the parameter block, so the two answers share farMemory_ without
// overwriting each other: the block has 10h to 3Fh.
constexpr std::uint16_t kDpbOffset = 0x10;
constexpr std::uint16_t kDiskreetHandle = 5;

using dos::kFileNotFound;
using dos::kInvalidDrive;
using dos::kInvalidFunction;
using dos::kInvalidHandle;
constexpr std::uint16_t kDriveNotReady = 0x0802;  // AH: BIOS "not ready", AL: DOS "drive not ready"

void Fail(Registers& r, std::uint16_t code) {
  r.ax = code;
  r.carry = true;
}

// Low byte first: 0200h at offset 7 puts 00h in byte 7 and 02h in byte 8. A word that would only
// half fit is dropped whole.
void Put16(std::span<std::uint8_t> buffer, std::size_t offset, std::uint16_t value) {
  if (offset + 1 < buffer.size()) {
    buffer[offset] = static_cast<std::uint8_t>(value & 0xFF);
    buffer[offset + 1] = static_cast<std::uint8_t>(value >> 8);
  }
}

void Put8(std::span<std::uint8_t> buffer, std::size_t offset, std::uint8_t value) {
  if (offset < buffer.size()) buffer[offset] = value;
}

}  // namespace

// An absent drive comes back with every flag false, so callers may test one flag without looking
// at present. The map is asked before the kept facts, or a lost drive would still be answered from
// them.
HostDosMachine::Facts HostDosMachine::FactsOf(std::uint8_t drive) const {
  if (!IsDriveNumber(drive)) return Facts{};
  const DriveSlot* slot = drives_.Find(drive);
  // A drive lost since (its directory now leads elsewhere) is no drive, map or not.
  if (slot == nullptr) return Facts{};
  if (facts_.generation != drives_.Generation()) {
    facts_.generation = drives_.Generation();
    facts_.of.fill(std::nullopt);
  }
  if (facts_.of[drive]) return *facts_.of[drive];
  Facts f;
  const BlockDevice& device = drives_.Device(drive);
  const std::string& type = slot->mount.fsType;
  f.present = true;
  f.disc = IsDiscFilesystem(type) || device.disc;
  f.compressed = IsCompressedMount(slot->mount) || device.zram;
  f.encrypted = device.encrypted;
  f.remote = IsNetworkFilesystem(type);
  f.subst = slot->substLike;
  f.ram = IsRamFilesystem(type) || device.ramDisk;
  f.removable = device.known && device.removable;
  facts_.of[drive] = f;
  return f;
}

std::uint8_t HostDosMachine::CurrentDrive() const {
  // DOS always has a current drive: C: when no letter shows the directory's
  // filesystem.
  return drives_.CurrentDrive().value_or(kFirstDrive);
}

// Counts from kFirstDrive up. The lowest match goes to first as a one-based number, and first is
// left alone when nothing matches: if only drives 4 and 6 match, the count is 2 and first is 4.
template <typename Test>
int HostDosMachine::CountDrives(Test test, std::uint8_t* first) const {
  int count = 0;
  for (std::uint8_t d = kFirstDrive; d <= kLastDrive; ++d) {
    if (test(FactsOf(d))) {
      if (count++ == 0 && first) *first = d;
    }
  }
  return count;
}

void HostDosMachine::Int21(Registers& r, std::span<std::uint8_t> buffer) {
  drives_.Refresh();
  // Cleared up front, so only Fail reports an error through carry. Functions 1Ch and 32h signal a
  // bad drive with AL = FFh instead and leave carry clear.
  r.carry = false;
  switch (r.ah()) {
    case 0x19:  // current drive
      r.setAl(static_cast<std::uint8_t>(CurrentDrive() - 1));
      return;
    case 0x1C: {  // allocation information
      if (!FactsOf(DriveOrCurrent(r.dl())).present) {
        r.setAl(0xFF);
        return;
      }
      farMemory_[kMediaIdOffset] = 0xF8;  // a hard disk
      r.setAl(8);
      r.cx = kSectorSize;
      r.dx = 0xFFFF;
      r.ds = kHostSegment;
      r.bx = kMediaIdOffset;
      return;
    }
    case 0x30:  // DOS version 6.22
      // Major version in AL, minor in AH: 06h is 6 and 16h is 22.
      r.ax = 0x1606;
      r.bx = 0;
      r.cx = 0;
      return;
    case 0x32: {  // drive parameter block
      const std::uint8_t drive = DriveOrCurrent(r.dl());
      if (!FactsOf(drive).present) {
        r.setAl(0xFF);
        return;
      }
      // The block of a FAT16 hard disk: 512-byte sectors, clusters of 8, one
      // reserved sector, two FATs, 512 root entries; first data sector 0221h.
      std::uint8_t* dpb = farMemory_.data() + kDpbOffset;
      // Clears from 10h on, so the media byte at 0 survives. All drives share this one block: a
      // caller must read it before asking about another drive.
      std::fill(dpb, farMemory_.data() + farMemory_.size(), std::uint8_t{0});
      dpb[0x00] = static_cast<std::uint8_t>(drive - 1);
      dpb[0x01] = static_cast<std::uint8_t>(drive - 1);
      dpb[0x02] = 0x00;
      dpb[0x03] = 0x02;
      dpb[0x04] = 7;
      // Highest sector number within a cluster, then the matching shift: 8 sectors give 7 and 3.
      dpb[0x05] = 3;
      dpb[0x06] = 1;
      dpb[0x08] = 2;
      dpb[0x09] = 0x00;
      dpb[0x0A] = 0x02;
      // 0221h is 545: 1 reserved sector, 32 sectors for 512 root entries of 32 bytes, and 512 left
      // for two FATs of 256 each.
      dpb[0x0B] = 0x21;
      dpb[0x0C] = 0x02;
      dpb[0x16] = 0xF8;
      r.setAl(0);
      r.ds = kHostSegment;
      r.bx = kDpbOffset;
      return;
    }
    case 0x3D: {  // open
      std::string name;
      for (std::uint8_t c : buffer) {
        if (c == 0) break;
        name += static_cast<char>(std::toupper(c));
      }
      // The device exists only while some drive is encrypted. Each successful open gives the same
      // fixed handle, and one close ends them all.
      const bool encryptedDrive = CountDrives([](const Facts& f) { return f.encrypted; }) > 0;
      if (name != dos::kDiskreetDeviceName || !encryptedDrive) return Fail(r, kFileNotFound);
      diskreetOpen_ = true;
      r.ax = kDiskreetHandle;
      return;
    }
    case 0x3E:  // close
      if (!diskreetOpen_ || r.bx != kDiskreetHandle) return Fail(r, kInvalidHandle);
      diskreetOpen_ = false;
      return;
    case 0x44:
      return Ioctl(r, buffer);
    default:
      return Fail(r, kInvalidFunction);
  }
}

void HostDosMachine::Ioctl(Registers& r, std::span<std::uint8_t> buffer) {
  switch (r.al()) {
    case 0x03: {  // write to a device: only the Diskreet device is there
      if (!diskreetOpen_ || r.bx != kDiskreetHandle) return Fail(r, kInvalidHandle);
      // The size test covers byte 6 and the word at 7 and 8, and the letter is checked before it
      // is dereferenced. For a drive that is not encrypted the write still succeeds, with the
      // buffer left as it was.
      if (buffer.size() >= 9 && buffer[0] == 0xFF && buffer[1] == 0x12 && DriveOfLetter(static_cast<char>(buffer[6])) &&
          FactsOf(*DriveOfLetter(static_cast<char>(buffer[6]))).encrypted) {
        Put16(buffer, 7, 0x0001);
      }
      r.ax = r.cx;
      return;
    }
    case 0x04:  // read from a block device: no Stacker driver to answer
      return Fail(r, kInvalidFunction);
    case 0x08: {  // removable?
      const Facts f = FactsOf(DriveOrCurrent(r.bl()));
      if (!f.present) return Fail(r, kInvalidDrive);
      // DOS has it this way round: 0 is removable, 1 is fixed. A drive whose device is not known
      // counts as fixed.
      r.ax = f.removable ? 0 : 1;
      return;
    }
    case 0x09: {  // remote?
      const Facts f = FactsOf(DriveOrCurrent(r.bl()));
      if (!f.present) return Fail(r, kInvalidDrive);
      r.dx = static_cast<std::uint16_t>((f.remote ? dos::kRemoteBit : 0) | (f.subst ? dos::kSubstBit : 0));
      return;
    }
    case 0x0D: {  // generic IOCTL
      if (r.cx != 0x0860) return Fail(r, kInvalidFunction);
      const Facts f = FactsOf(DriveOrCurrent(r.bl()));
      if (!f.present) return Fail(r, kInvalidDrive);
      // Memory has no device geometry to give: DOS's RAM drives refuse too.
      if (f.ram) return Fail(r, kInvalidFunction);
      // Fields not set below, the sector totals among them, read as zero. The BPB starts at offset
      // 7, so its media byte at 0Ah lands at 17.
      std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
      Put8(buffer, 1, 5);                          // device type: fixed disk
      Put16(buffer, 2, f.removable ? 0 : 1);       // attributes: bit 0 not removable
      Put8(buffer, 6, 0);                          // media type
      Put16(buffer, 7, kSectorSize);               // the BPB: bytes per sector
      Put8(buffer, 9, 8);                          //   sectors per cluster
      Put16(buffer, 10, 1);                        //   reserved sectors
      Put8(buffer, 12, 2);                         //   FATs
      Put16(buffer, 13, 512);                      //   root entries
      Put8(buffer, 17, 0xF8);                      //   media descriptor
      return;
    }
    default:
      return Fail(r, kInvalidFunction);
  }
}

// Silence is an answer here: when a service is not there the registers go back as they came, which
// tells the caller that it is not installed.
void HostDosMachine::Int2F(Registers& r) {
  drives_.Refresh();
  switch (r.ax) {
    case 0x1500: {  // MSCDEX installation check
      std::uint8_t first = 0;
      const int count = CountDrives([](const Facts& f) { return f.disc; }, &first);
      if (count == 0 || r.bx != 0) return;
      r.bx = static_cast<std::uint16_t>(count);
      r.cx = static_cast<std::uint16_t>(first - 1);
      return;
    }
    case 0x150B: {  // MSCDEX drive check
      if (CountDrives([](const Facts& f) { return f.disc; }) == 0) return;
      const bool disc = FactsOf(DriveFromZeroBased(r.cx).value_or(0)).disc;
      r.bx = dos::kMscdexSignature;
      r.ax = disc ? 0x5AD4 : 0;
      return;
    }
    case 0x4A11: {  // DoubleSpace
      std::uint8_t first = 0;
      const int count = CountDrives([](const Facts& f) { return f.compressed; }, &first);
      if (count == 0) return;
      if (r.bx == 0x0000) {  // installation check
        r.ax = 0;
        r.bx = 0x444D;  // "DM"
        // CH holds the count, CL the first drive counted from zero: two compressed drives starting
        // at E: give 0204h.
        r.cx = static_cast<std::uint16_t>((count << 8) | (first - 1));
        return;
      }
      if (r.bx == 0x0001) {  // drive mapping: each drive is its own host
        const std::uint8_t drive0 = r.dl();
        const bool compressed = FactsOf(DriveFromZeroBased(drive0).value_or(0)).compressed;
        r.ax = 0;
        // Bit 7 marks a compressed drive, the low bits name its host: D: (3) gives 83h if
        // compressed, 03h if not.
        r.setBl(static_cast<std::uint8_t>(drive0 | (compressed ? 0x80 : 0)));
        return;
      }
      return;
    }
    default:
      return;  // nothing resident answers
  }
}

void HostDosMachine::Int25(Registers& r, std::span<const std::uint8_t> packet, std::span<std::uint8_t> sectorBuffer) {
  drives_.Refresh();
  const auto drive = static_cast<std::uint8_t>(r.al() + 1);
  if (r.cx != 0xFFFF || packet.size() < 10 || drives_.Find(drive) == nullptr) return Fail(r, kDriveNotReady);
  const BlockDevice& device = drives_.Device(drive);
  // Little-endian: sector in bytes 0 to 3, count in 4 and 5. The top byte is widened to unsigned
  // before its shift, since 80h shifted by 24 does not fit an int.
  const std::uint32_t sector = static_cast<std::uint32_t>(packet[0] | (packet[1] << 8) | (packet[2] << 16)) |
                               (static_cast<std::uint32_t>(packet[3]) << 24);
  const unsigned count = static_cast<unsigned>(packet[4] | (packet[5] << 8));
  if (!device.known || count == 0) return Fail(r, kDriveNotReady);
  if (drives_.Blocked(drive)) return Fail(r, kDriveNotReady);
  // A boot sector read with the others a moment ago, for this map.
  constexpr auto kFresh = std::chrono::seconds(1);
  if (sector == 0 && (boot_.generation != drives_.Generation() || std::chrono::steady_clock::now() - boot_.at > kFresh))
    ReadBootSectors();
  std::string sectorData;
  // A drive marked as asked but with an empty sector got nothing from the batch; it fails below
  // and is not tried again until the next batch.
  if (sector == 0 && boot_.asked[drive]) {
    sectorData = boot_.sector[drive];
  } else if (ReadSectorHere(device, sector, sectorData) == SectorHere::AskHelper) {
    const auto reply = drives_.AskOne(kSectorProbe, SectorQuestion(sector, device.node), drives_.MountTag(drive));
    if (reply.outcome == GuardedQuestions::Outcome::Answered) sectorData = reply.answer;
  }
  // One test serves all the paths above: a helper that failed or ran out of time leaves sectorData
  // empty and ends here.
  if (sectorData.size() != kSectorSize) return Fail(r, kDriveNotReady);
  // One sector at most, and never past the caller's buffer.
  const std::size_t n = std::min(sectorBuffer.size(), kSectorSize);
  std::memcpy(sectorBuffer.data(), sectorData.data(), n);
  r.carry = false;
}

void HostDosMachine::ReadBootSectors() {
  boot_ = BootSectors{};
  boot_.generation = drives_.Generation();
  std::vector<GuardedQuestion> questions;
  std::vector<std::uint8_t> of;
  // Starts at 1, not kFirstDrive, since Int25 takes lower letters too.
  for (std::uint8_t d = 1; d <= kLastDrive; ++d) {
    const BlockDevice& device = drives_.Device(d);
    if (drives_.Find(d) == nullptr || !device.known || drives_.Blocked(d)) continue;
    // What the kernel holds in memory, or a device that cannot be opened
    // here at all, is answered without a helper.
    if (ReadSectorHere(device, 0, boot_.sector[d]) != SectorHere::AskHelper) {
      boot_.asked[d] = true;
      continue;
    }
    GuardedQuestion q;
    q.probe = &kSectorProbe;
    q.text = SectorQuestion(0, device.node);
    q.tag = drives_.MountTag(d);
    questions.push_back(std::move(q));
    // Keeps the two lists in step: reply i belongs to drive of[i].
    of.push_back(d);
  }
  std::vector<GuardedQuestions::Reply> replies(questions.size());
  if (!questions.empty()) drives_.Questions().Ask(questions, replies, drives_.Patience(drives_.Questions().Deadline()));
  for (std::size_t i = 0; i < of.size(); ++i) {
    // Set whatever the outcome, or Int25 would ask an unresponsive drive again by itself.
    boot_.asked[of[i]] = true;
    if (replies[i].outcome == GuardedQuestions::Outcome::Answered) boot_.sector[of[i]] = replies[i].answer;
  }
  // Stamped after the replies are in, so time spent waiting does not use up the second for which
  // the batch is fresh.
  boot_.at = std::chrono::steady_clock::now();
}

// An address outside farMemory_ reads as zero rather than failing.
std::uint8_t HostDosMachine::ReadFarByte(std::uint16_t segment, std::uint16_t offset) {
  return segment == kHostSegment && offset < farMemory_.size() ? farMemory_[offset] : 0;
}

// Low byte first; the cast wraps the offset, so FFFFh is followed by 0. After function 32h, offset
// 1Bh holds 21h and 1Ch holds 02h, which gives 0221h.
std::uint16_t HostDosMachine::ReadFarWord(std::uint16_t segment, std::uint16_t offset) {
  return static_cast<std::uint16_t>(ReadFarByte(segment, offset) |
                                    (ReadFarByte(segment, static_cast<std::uint16_t>(offset + 1)) << 8));
}

}  // namespace tarvole
