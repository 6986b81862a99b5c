#include "survey/ClassifyDrive.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

namespace tarvole {
namespace {

using dos::kMscdexSignature;
using dos::kRemoteBit;
using dos::kSubstBit;
constexpr std::uint8_t kCompressedBit = 0x80;
constexpr std::uint8_t kMediaTypeF8 = 0xF8;
constexpr std::uint8_t kMediaIdFD = 0xFD;

std::uint16_t WordAt(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::uint16_t Plus(std::uint16_t offset, std::uint16_t by) {
  // Real-mode offsets wrap within their segment.
  return static_cast<std::uint16_t>(offset + by);
}

std::uint8_t CurrentDrive(DosMachine& machine) {
  Registers r;
  r.ax = 0x1900;
  machine.Int21(r, {});
  return static_cast<std::uint8_t>(r.al() + 1);
}

// DX of the remote query, or nothing when the drive does not answer it.
bool RemoteQuery(DosMachine& machine, std::uint8_t drive, std::uint16_t& attributes) {
  Registers r;
  r.ax = 0x4409;
  r.bx = drive;
  machine.Int21(r, {});
  attributes = r.dx;
  return !r.carry;
}

bool IsCdRom(DosMachine& machine, std::uint8_t drive) {
  Registers install;
  install.ax = 0x1500;
  install.bx = 0;
  machine.Int2F(install);
  if (install.bx == 0) return false;
  Registers check;
  check.ax = 0x150B;
  check.cx = static_cast<std::uint8_t>(drive - 1);
  machine.Int2F(check);
  return check.bx == kMscdexSignature && check.ax != 0;
}

enum class Mapping { NoneOrItself, Compressed, OtherDrive };

Mapping DoubleSpaceMapping(DosMachine& machine, std::uint8_t drive) {
  const auto drive0 = static_cast<std::uint8_t>(drive - 1);
  Registers r;
  r.ax = 0x4A11;
  r.bx = 0x0001;
  r.setDl(drive0);
  machine.Int2F(r);
  // An untouched AX means no compression driver is resident.
  if (r.ax != 0 || r.bl() == drive0) return Mapping::NoneOrItself;
  return (r.bl() & kCompressedBit) ? Mapping::Compressed : Mapping::OtherDrive;
}

DriveType FixedDiskKind(DosMachine& machine, std::uint8_t drive) {
  // The block's first byte would ask for the current rather than the default
  // parameters; a zeroed block asks for the defaults and leaks nothing.
  std::array<std::uint8_t, 40> parameters{};
  Registers ioctl;
  ioctl.ax = 0x440D;
  ioctl.bx = drive;
  ioctl.cx = 0x0860;
  machine.Int21(ioctl, parameters);
  // RAM drives have no physical device to describe.
  if (ioctl.carry) return RamDrive;
  if (parameters[6] == kMediaTypeF8) return MediaTypeF8Drive;

  // These two answer for every drive that got this far; should one fail anyway,
  // nothing sets the drive apart from an ordinary disk.
  Registers allocation;
  allocation.ax = 0x1C00;
  allocation.setDl(drive);
  machine.Int21(allocation, {});
  if (allocation.carry) return FixedDrive;
  if (machine.ReadFarByte(allocation.ds, allocation.bx) != kMediaIdFD) return FixedDrive;

  Registers dpb;
  dpb.ax = 0x3200;
  dpb.setDl(drive);
  machine.Int21(dpb, {});
  if (dpb.carry) return FixedDrive;
  return machine.ReadFarByte(dpb.ds, Plus(dpb.bx, 0x0B)) == 2 ? FixedDrive : FatIdFDDrive;
}

}  // namespace

bool ProbeDiskreet(DosMachine& machine, std::uint8_t drive, const ClassifierSettings& settings) {
  Registers check;
  check.ax = 0xFE00;
  check.di = 0x4E55;
  check.si = 0x4443;
  machine.Int2F(check);
  // Silence leaves AL at 00h, so only another program's answer stops the probe.
  if (check.al() != 0x00 && check.al() != 0x01) return false;

  std::vector<std::uint8_t> name(settings.DiskreetDeviceName.begin(), settings.DiskreetDeviceName.end());
  name.push_back(0);
  Registers open;
  open.ax = 0x3D02;
  machine.Int21(open, name);
  if (open.carry) return false;
  const std::uint16_t handle = open.ax;

  // The answer lands past the seven bytes sent, in bytes 7 to 10.
  std::array<std::uint8_t, 11> request{};
  request[0] = 0xFF;
  request[1] = 0x12;
  request[6] = static_cast<std::uint8_t>(DriveLetter(drive));
  Registers write;
  write.ax = 0x4403;
  write.bx = handle;
  write.cx = 7;
  write.si = 0x6463;
  write.di = 0x4E55;
  machine.Int21(write, request);

  Registers close;
  close.ax = 0x3E00;
  close.bx = handle;
  machine.Int21(close, {});

  return WordAt(request, 7) != 0 || WordAt(request, 9) != 0;
}

bool ProbeStacker(DosMachine& machine, std::uint8_t drive) {
  std::array<std::uint8_t, 12> request;
  request.fill(0xFF);
  request[0] = 0x55;
  request[1] = 0xAA;
  request[2] = 0x01;
  request[3] = 0x02;
  Registers read;
  read.ax = 0x4404;
  read.bx = drive;
  read.cx = static_cast<std::uint16_t>(request.size());
  machine.Int21(read, request);
  if (read.carry) return false;
  if (WordAt(request, 0) != 0 || WordAt(request, 2) != 0x0201) return false;

  const std::uint16_t offset = WordAt(request, 4);
  const std::uint16_t segment = WordAt(request, 6);
  if ((machine.ReadFarWord(segment, Plus(offset, 0x5D)) & 0x40) == 0) return false;

  const auto unit = static_cast<std::uint8_t>(drive - 1);
  if (machine.ReadFarByte(segment, Plus(offset, 0x24)) == unit) return true;

  // The pointer to the second unit byte moved by one byte between layouts.
  Registers version;
  version.ax = 0x3000;
  machine.Int21(version, {});
  const std::uint16_t at = (!version.carry && version.ah() >= 4) ? 0x60 : 0x5F;
  const std::uint16_t unitOffset = machine.ReadFarWord(segment, Plus(offset, at));
  const std::uint16_t unitSegment = machine.ReadFarWord(segment, Plus(offset, Plus(at, 2)));
  return machine.ReadFarByte(unitSegment, unitOffset) == unit;
}

bool ProbeBootSignature(DosMachine& machine, std::uint8_t drive0, const ClassifierSettings& settings) {
  if (drive0 <= 1 && settings.floppyBootProbe != 1) return false;

  // Start sector 0, one sector. The host fills `sector` itself, so the packet's
  // buffer pointer has no real-mode address to carry and stays 0000:0000.
  std::array<std::uint8_t, 10> packet{};
  packet[4] = 1;
  // Zeroed so that a shorter sector cannot show a signature left over.
  std::array<std::uint8_t, 512> sector{};
  Registers read;
  read.setAl(drive0);
  read.cx = 0xFFFF;
  machine.Int25(read, packet, sector);
  if (read.carry) return false;

  static constexpr std::array<std::uint8_t, 8> kSignature{0xCD, 0x13, 0xCD, 0x14, 0xCD, 0x01, 0xCD, 0x03};
  return std::equal(kSignature.begin(), kSignature.end(), sector.begin() + 0x1F0);
}

void ClassifyDrives(ProgramState& state, DosMachine& machine, DosServices& dos) {
  for (int drive = kFirstDrive; drive <= kLastDrive; ++drive) {
    const auto number = static_cast<std::uint8_t>(drive);
    DriveRecord& record = state.driveTable.At(drive);
    record.volumeIdentity = dos.QueryVolumeIdentity(number);
    record.driveType = ClassifyDrive(machine, number);
  }
}

void ClassifyChangedDrives(ProgramState& state, DosMachine& machine, DosServices& dos) {
  for (int drive = kFirstDrive; drive <= kLastDrive; ++drive) {
    const auto number = static_cast<std::uint8_t>(drive);
    DriveRecord& record = state.driveTable.At(drive);
    const std::uint64_t identity = dos.QueryVolumeIdentity(number);
    if (identity == record.volumeIdentity) continue;
    record.volumeIdentity = identity;
    record.driveType = ClassifyDrive(machine, number);
  }
}

DriveType ClassifyDrive(DosMachine& machine, std::uint8_t drive) {
  return ClassifyDrive(machine, drive, ClassifierSettings{});
}

DriveType ClassifyDrive(DosMachine& machine, std::uint8_t drive, const ClassifierSettings& settings) {
  const std::uint8_t d = drive == 0 ? CurrentDrive(machine) : drive;

  if (ProbeDiskreet(machine, d, settings)) return DiskreetDrive;
  // MSCDEX first: a CD-ROM drive also answers the remote query as remote.
  if (IsCdRom(machine, d)) return CdRomDrive;

  std::uint16_t attributes = 0;
  // A drive that does not answer here is asked again below, where it counts.
  if (RemoteQuery(machine, d, attributes) && (attributes & kSubstBit)) return SubstDrive;

  switch (DoubleSpaceMapping(machine, d)) {
    case Mapping::Compressed:
      return DoubleSpaceDrive;
    case Mapping::OtherDrive:
      // A drive that the compression map sends to another drive may be a
      // Stacker volume.
      if (ProbeStacker(machine, d)) return StackerDrive;
      break;
    case Mapping::NoneOrItself:
      break;
  }

  if (!RemoteQuery(machine, d, attributes)) return NoDrive;
  if (attributes & kRemoteBit) return RemoteDrive;

  if (ProbeBootSignature(machine, static_cast<std::uint8_t>(d - 1), settings)) return BootSignatureDrive;

  Registers removable;
  removable.ax = 0x4408;
  removable.bx = d;
  machine.Int21(removable, {});
  if (removable.carry) return NoDrive;
  if (removable.al() == 0) return RemovableDrive;

  return FixedDiskKind(machine, d);
}

}  // namespace tarvole
