/*
 * Plays the DOS side of a conversation from state a test has scripted. Each interrupt entry point
 * first copies the registers, and the buffer or packet if there is one, into `calls`, and only
 * then changes them, so the log holds requests and not answers. Int21 picks a service by AH, and
 * for the IOCTL group by AL; Find turns a drive number into a disk or null. Some answers are
 * pointers: the service pokes bytes into the sparse `memory_` map and returns their segment and
 * offset, and the caller fetches them through ReadFarByte or ReadFarWord.
 */
#include "fakes/FakeDosMachine.h"

#include <algorithm>
#include <cstdio>

namespace tarvole::testing {
namespace {

using dos::kFileNotFound;
using dos::kInvalidDrive;
using dos::kInvalidFunction;
using dos::kInvalidHandle;

// Where the fake keeps what DOS points callers to.
constexpr std::uint16_t kMediaIdSegment = 0x0070;
// The two areas must not overlap as linear addresses. Media IDs for drives 1 to 26 lie at 0x801 to
// 0x81A, and the parameter blocks start at 0x840 for drive 1.
constexpr std::uint16_t kDpbSegment = 0x0080;

bool Contains(const std::vector<std::uint8_t>& drives, std::uint8_t drive) {
  return std::find(drives.begin(), drives.end(), drive) != drives.end();
}

// The DOS error convention: carry set and the code in AX. Returning nothing lets a handler fail
// and leave in one statement, `return Fail(...)`.
void Fail(Registers& r, std::uint16_t error) {
  r.ax = error;
  r.carry = true;
}

// Writes only the bytes that fall inside `buffer`.
void Put(std::span<std::uint8_t> buffer, std::size_t at, std::uint8_t value) {
  if (at < buffer.size()) buffer[at] = value;
}
// Low byte first, as the x86 stores words. Each half is checked on its own, so a word at 7 in an
// eight-byte buffer leaves only its low byte.
void PutWord(std::span<std::uint8_t> buffer, std::size_t at, std::uint16_t value) {
  Put(buffer, at, static_cast<std::uint8_t>(value & 0xFF));
  Put(buffer, at + 1, static_cast<std::uint8_t>(value >> 8));
}

std::string Hex4(std::uint16_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(v));
  return text;
}

// Without a zero the whole buffer comes back, so a caller that needs the terminator has to look
// for it separately, as the open service does.
std::string ZeroTerminated(const std::vector<std::uint8_t>& bytes) {
  std::string s;
  for (std::uint8_t b : bytes) {
    if (b == 0) return s;
    s.push_back(static_cast<char>(b));
  }
  return s;
}

}  // namespace

// Numbers appear as the caller passed them, so their base differs by service: drive C: is 3 in
// "RemoteQuery 3" but 2 in "MscdexDrive 2", "DoubleSpaceMap 2" and "AbsoluteRead 2". A service
// without a name here shows its raw AX, such as "Int21 AX=4400".
std::string FakeCall::Name() const {
  const Registers& r = registers;
  const auto number = [](unsigned v) { return std::to_string(v); };
  switch (kind) {
    case Kind::Int21:
      switch (r.ah()) {
        case 0x19: return "CurrentDrive";
        case 0x30: return "DosVersion";
        case 0x3D: return "Open " + ZeroTerminated(buffer);
        case 0x3E: return "Close " + number(r.bx);
        case 0x1C: return "AllocationInfo " + number(r.dl());
        case 0x32: return "DriveParameterBlock " + number(r.dl());
        case 0x44:
          switch (r.al()) {
            case 0x03: return "IoctlWrite " + number(r.bx);
            case 0x04: return "IoctlRead " + number(r.bl());
            case 0x08: return "RemovableQuery " + number(r.bl());
            case 0x09: return "RemoteQuery " + number(r.bl());
            case 0x0D: return "GenericIoctl " + number(r.bl());
          }
          break;
      }
      return "Int21 AX=" + Hex4(r.ax);
    case Kind::Int2F:
      switch (r.ax) {
        case 0xFE00: return "DiskreetCheck";
        case 0x1500: return "MscdexCheck";
        case 0x150B: return "MscdexDrive " + number(r.cx);
        case 0x4A11: return "DoubleSpaceMap " + number(r.dl());
      }
      return "Int2F AX=" + Hex4(r.ax);
    case Kind::Int25:
      return "AbsoluteRead " + number(r.al());
    case Kind::FarByte:
      return "FarByte " + Hex4(address.segment) + ":" + Hex4(address.offset);
    case Kind::FarWord:
      return "FarWord " + Hex4(address.segment) + ":" + Hex4(address.offset);
  }
  return "?";
}

// Numbers above 26 share slot 0, which Find never returns, so what is set there reaches no call.
FakeDisk& FakeDosMachine::Disk(std::uint8_t drive) {
  return disks_[drive <= 26 ? drive : 0];
}

FakeDisk& FakeDosMachine::AddDisk(std::uint8_t drive) {
  FakeDisk& disk = Disk(drive);
  // Starts from the defaults again, so settings from an earlier use of the letter do not linger.
  // Changes to the disk belong after this call, through the returned reference.
  disk = FakeDisk{};
  disk.exists = drive >= 1 && drive <= 26;
  return disk;
}

const FakeDisk* FakeDosMachine::Find(std::uint8_t drive) const {
  // Zero is replaced before the range check, so a current drive outside 1 to 26 also finds
  // nothing.
  if (drive == 0) drive = currentDrive;
  if (drive < 1 || drive > 26) return nullptr;
  const FakeDisk& disk = disks_[drive];
  return disk.exists ? &disk : nullptr;
}

void FakeDosMachine::PokeByte(FarPointer at, std::uint8_t value) {
  // The key is the linear address, segment times 16 plus offset. Different pointers to one place
  // therefore see the same byte: 9000:0010 and 9001:0000 are both 0x90010.
  memory_[(static_cast<std::uint32_t>(at.segment) << 4) + at.offset] = value;
}

void FakeDosMachine::PokeWord(FarPointer at, std::uint16_t value) {
  PokeByte(at, static_cast<std::uint8_t>(value & 0xFF));
  // The cast makes the offset wrap from FFFF to 0000 inside the segment; ReadFarWord wraps the
  // same way, so a word reads back as it was poked.
  PokeByte({at.segment, static_cast<std::uint16_t>(at.offset + 1)}, static_cast<std::uint8_t>(value >> 8));
}

void FakeDosMachine::PokeFarPointer(FarPointer at, FarPointer value) {
  // Offset first, then segment, the order in which the x86 keeps a far pointer in memory.
  PokeWord(at, value.offset);
  PokeWord({at.segment, static_cast<std::uint16_t>(at.offset + 2)}, value.segment);
}

// Set stacker.data before calling this: the addresses are worked out now, and moving it later
// changes the pointer IoctlRead reports but not where these bytes lie. With the default 9000:0010
// the flags go to 9000:006D and the first unit byte to 9000:0034.
void FakeDosMachine::SetStackerData(std::uint16_t flags, std::uint8_t unitAt24h, std::uint8_t pointerAt,
                                    std::uint8_t unitViaPointer) {
  const auto at = [&](std::uint16_t offset) {
    return FarPointer{stacker.data.segment, static_cast<std::uint16_t>(stacker.data.offset + offset)};
  };
  PokeWord(at(0x5D), flags);
  PokeByte(at(0x24), unitAt24h);
  // 200h is out of reach of the other fields, since `pointerAt` is one byte and its pointer ends
  // at 102h at the latest.
  const FarPointer unitByte = at(0x200);
  PokeFarPointer(at(pointerAt), unitByte);
  PokeByte(unitByte, unitViaPointer);
}

std::uint8_t FakeDosMachine::Peek(std::uint16_t segment, std::uint16_t offset) const {
  // Uses find because indexing the map would insert an entry, which a const method cannot do.
  const auto it = memory_.find((static_cast<std::uint32_t>(segment) << 4) + offset);
  return it == memory_.end() ? 0 : it->second;
}

std::vector<std::string> FakeDosMachine::CallNames(bool withMemoryReads) const {
  std::vector<std::string> names;
  for (const FakeCall& call : calls) {
    const bool memory = call.kind == FakeCall::Kind::FarByte || call.kind == FakeCall::Kind::FarWord;
    if (withMemoryReads || !memory) names.push_back(call.Name());
  }
  return names;
}

void FakeDosMachine::Int21(Registers& r, std::span<std::uint8_t> buffer) {
  calls.push_back({FakeCall::Kind::Int21, r, {buffer.begin(), buffer.end()}, 0, {}});
  // Success is the default; the services below set carry only when they fail.
  r.carry = false;
  switch (r.ah()) {
    case 0x19:
      // DOS counts from 0 here while currentDrive counts from 1, so 3 (C:) is answered as 2.
      r.setAl(static_cast<std::uint8_t>(currentDrive - 1));
      return;
    case 0x30:
      // Major version in AL, minor in AH: 6.22 gives 1606h.
      r.ax = static_cast<std::uint16_t>(dosMajor | (dosMinor << 8));
      r.bx = 0;
      r.cx = 0;
      return;
    case 0x3D: {
      const std::vector<std::uint8_t> bytes(buffer.begin(), buffer.end());
      // The name has to end inside the buffer; an unterminated "@DSKREET" is refused as not found.
      const bool terminated = Contains(bytes, 0);
      if (!terminated || !diskreet.device || ZeroTerminated(bytes) != "@DSKREET") {
        Fail(r, kFileNotFound);
        return;
      }
      // The first open gets 5, just past DOS's five standard handles. A further open makes its own
      // handle the one IoctlWrite accepts, while the earlier one stays open until it is closed.
      diskreetHandle_ = nextHandle_++;
      openHandles_.push_back(diskreetHandle_);
      r.ax = diskreetHandle_;
      return;
    }
    case 0x3E: {
      const auto it = std::find(openHandles_.begin(), openHandles_.end(), r.bx);
      if (it == openHandles_.end()) {
        Fail(r, kInvalidHandle);
        return;
      }
      // The handle leaves the list, so closing it twice fails and OpenHandleCount shows what a
      // caller forgot to close.
      openHandles_.erase(it);
      return;
    }
    case 0x1C: {
      const FakeDisk* disk = Find(r.dl());
      if (!disk || !disk->mediaId) {
        r.setAl(0xFF);
        r.carry = true;
        return;
      }
      // Drive 0 uses the slot of the drive it stands for. For drive 3 the caller gets DS:BX =
      // 0070:0103 and must read the media ID there.
      const FarPointer id{kMediaIdSegment, static_cast<std::uint16_t>(0x0100 + (r.dl() == 0 ? currentDrive : r.dl()))};
      PokeByte(id, *disk->mediaId);
      // With the 512-byte sectors and 4000h clusters below, this makes 32 MB for whichever disk is
      // asked about.
      r.ax = 4;  // sectors per cluster
      r.cx = 512;
      r.dx = 0x4000;
      r.ds = id.segment;
      r.bx = id.offset;
      return;
    }
    case 0x32: {
      const FakeDisk* disk = Find(r.dl());
      if (!disk || !disk->dpbByte0B) {
        r.setAl(0xFF);
        r.carry = true;
        return;
      }
      // Needed before the address is computed, as both the block's place and its first byte depend
      // on the real drive. Drive 3 has its block at 0080:00C0, with 2 in byte 0.
      const std::uint8_t drive = r.dl() == 0 ? currentDrive : r.dl();
      const FarPointer dpb{kDpbSegment, static_cast<std::uint16_t>(drive * 0x40)};
      PokeByte(dpb, static_cast<std::uint8_t>(drive - 1));
      PokeWord({dpb.segment, static_cast<std::uint16_t>(dpb.offset + 2)}, 512);
      PokeByte({dpb.segment, static_cast<std::uint16_t>(dpb.offset + 0x0B)}, *disk->dpbByte0B);
      r.setAl(0);
      r.ds = dpb.segment;
      r.bx = dpb.offset;
      return;
    }
    case 0x44:
      switch (r.al()) {
        case 0x03: IoctlWrite(r, buffer); return;
        case 0x04: IoctlRead(r, buffer); return;
        case 0x08: {
          const FakeDisk* disk = Find(r.bl());
          if (!disk) return Fail(r, kInvalidDrive);
          if (disk->removableQueryFails) return Fail(r, kInvalidFunction);
          r.ax = disk->removable ? 0 : 1;
          return;
        }
        case 0x09: {
          const FakeDisk* disk = Find(r.bl());
          if (!disk) return Fail(r, kInvalidDrive);
          r.dx = static_cast<std::uint16_t>(disk->otherAttributeBits | (disk->subst ? dos::kSubstBit : 0) |
                                            (disk->remote ? dos::kRemoteBit : 0));
          return;
        }
        case 0x0D: GenericIoctl(r, buffer); return;
      }
      break;
  }
  // Reached by an AH or IOCTL subfunction that has no case; the handled ones have all returned.
  Fail(r, kInvalidFunction);
}

void FakeDosMachine::IoctlWrite(Registers& r, std::span<std::uint8_t> buffer) {
  // Matching the number is not enough: diskreetHandle_ is 0 before the first open and keeps its
  // value after a close, so the handle must also be in the open list.
  const bool toDiskreet = r.bx == diskreetHandle_ &&
                          std::find(openHandles_.begin(), openHandles_.end(), r.bx) != openHandles_.end();
  if (!toDiskreet) return Fail(r, kInvalidHandle);
  // Diskreet reads its seven-byte request, then answers past it.
  const bool request = r.cx == 7 && r.si == 0x6463 && r.di == 0x4E55 && buffer.size() >= 7 &&
                       buffer[0] == 0xFF && buffer[1] == 0x12;
  if (!request) return Fail(r, kInvalidFunction);
  // Byte 6 holds the drive letter: 'C' is 43h, which gives 3.
  const auto drive = static_cast<std::uint8_t>(buffer[6] - 0x40);
  if (Contains(diskreet.encryptedDrives, drive)) {
    PutWord(buffer, diskreet.answersInSecondWord ? 9 : 7, 0x0101);
  }
  if (diskreet.ioctlFails) return Fail(r, kInvalidFunction);
  r.ax = 7;
}

void FakeDosMachine::IoctlRead(Registers& r, std::span<std::uint8_t> buffer) {
  const std::uint8_t drive = r.bl() == 0 ? currentDrive : r.bl();
  const bool request = stacker.installed && Contains(stacker.drives, drive) && r.cx == 12 &&
                       buffer.size() >= 12 && buffer[0] == 0x55 && buffer[1] == 0xAA &&
                       buffer[2] == 0x01 && buffer[3] == 0x02;
  // The error depends on whether the letter has a disk. A drive listed for Stacker is answered
  // even if no disk was added for it.
  if (!request) return Fail(r, Find(drive) ? kInvalidFunction : kInvalidDrive);
  // The answer overwrites the request in place. The default pointer 9000:0010 becomes 10 00 00 90
  // in bytes 4 to 7, and bytes 8 to 11 stay as the caller sent them.
  PutWord(buffer, 0, stacker.status);
  PutWord(buffer, 2, stacker.version);
  PutWord(buffer, 4, stacker.data.offset);
  PutWord(buffer, 6, stacker.data.segment);
  r.ax = 12;
}

void FakeDosMachine::GenericIoctl(Registers& r, std::span<std::uint8_t> buffer) {
  const FakeDisk* disk = Find(r.bl());
  if (!disk) return Fail(r, kInvalidDrive);
  if (r.cx != 0x0860 || !disk->mediaType) return Fail(r, kInvalidFunction);
  // The parameters of a hard disk's default geometry, cut to what the caller gave.
  Put(buffer, 1, disk->removable ? 0x00 : 0x05);
  PutWord(buffer, 2, disk->removable ? 0 : 1);
  PutWord(buffer, 4, 1024);
  Put(buffer, 6, *disk->mediaType);
  // The BIOS parameter block starts at byte 7, which puts the sector size here, the sectors per
  // cluster at 9 and the media descriptor at 11h. Bytes not written keep the caller's values, and
  // a short buffer still counts as success.
  PutWord(buffer, 7, 512);
  Put(buffer, 9, 4);
  Put(buffer, 0x11, disk->mediaId.value_or(0xF8));
}

void FakeDosMachine::Int2F(Registers& r) {
  calls.push_back({FakeCall::Kind::Int2F, r, {}, 0, {}});
  switch (r.ax) {
    case 0xFE00:
      // Only AL changes, and only when DI and SI carry the expected values; otherwise the call
      // looks unanswered.
      if (diskreet.residentAl && r.di == 0x4E55 && r.si == 0x4443) r.setAl(*diskreet.residentAl);
      return;
    case 0x1500:
      if (mscdex.installed && r.bx == 0) {
        r.bx = static_cast<std::uint16_t>(mscdex.drives.size());
        // The first drive counts from 0: with drives 4 and 5 the answer is BX = 2 and CX = 3.
        r.cx = mscdex.drives.empty() ? 0 : static_cast<std::uint16_t>(mscdex.drives.front() - 1);
      }
      return;
    case 0x150B:
      if (mscdex.installed) {
        r.bx = mscdex.signature;
        // The limit on CX matters because the cast drops its high byte: 0103h would otherwise pass
        // for drive D:. BX gets the signature either way, so AX alone tells whether the drive is a
        // CD-ROM.
        r.ax = Contains(mscdex.drives, static_cast<std::uint8_t>(r.cx + 1)) && r.cx < 26 ? 0x5AD8 : 0;
      }
      return;
    case 0x4A11:
      if (doubleSpace.installed && r.bx == 0x0001) {
        // DL counts from 0 but the mapping's keys from 1, so DL = 3 looks up drive 4. The mapped
        // value goes into BL unchanged.
        const auto drive = static_cast<std::uint8_t>(r.dl() + 1);
        const auto it = doubleSpace.mapping.find(drive);
        r.ax = doubleSpace.status;
        r.setBl(it == doubleSpace.mapping.end() ? r.dl() : it->second);
      }
      return;
  }
}

void FakeDosMachine::Int25(Registers& r, std::span<const std::uint8_t> packet,
                           std::span<std::uint8_t> sectorBuffer) {
  calls.push_back({FakeCall::Kind::Int25, r, {packet.begin(), packet.end()}, sectorBuffer.size(), {}});
  r.carry = false;
  const FakeDisk* disk = Find(static_cast<std::uint8_t>(r.al() + 1));
  // CX = FFFFh marks the form of the call that passes start sector and count in a packet; the
  // older register form is refused.
  const bool packetForm = r.cx == 0xFFFF && packet.size() >= 10;
  if (!disk || !packetForm || disk->bootSector.empty()) return Fail(r, 0x0802);
  const std::uint32_t start = static_cast<std::uint32_t>(packet[0]) | (static_cast<std::uint32_t>(packet[1]) << 8) |
                              (static_cast<std::uint32_t>(packet[2]) << 16) |
                              (static_cast<std::uint32_t>(packet[3]) << 24);
  const unsigned count = packet[4] | (packet[5] << 8);
  // Only the boot sector is scripted.
  if (start != 0 || count != 1) return Fail(r, 0x0808);
  // Copies the shorter of the two lengths, so a larger buffer keeps its old contents past the
  // sector.
  const std::size_t n = std::min(disk->bootSector.size(), sectorBuffer.size());
  std::copy_n(disk->bootSector.begin(), n, sectorBuffer.begin());
  r.ax = 0;
}

std::uint8_t FakeDosMachine::ReadFarByte(std::uint16_t segment, std::uint16_t offset) {
  calls.push_back({FakeCall::Kind::FarByte, {}, {}, 0, {segment, offset}});
  return Peek(segment, offset);
}

std::uint16_t FakeDosMachine::ReadFarWord(std::uint16_t segment, std::uint16_t offset) {
  calls.push_back({FakeCall::Kind::FarWord, {}, {}, 0, {segment, offset}});
  // Peeks both halves directly, so a word read is logged as one call and not as two byte reads.
  return static_cast<std::uint16_t>(Peek(segment, offset) |
                                    (Peek(segment, static_cast<std::uint16_t>(offset + 1)) << 8));
}

}  // namespace tarvole::testing
