// The classifier over many randomly scripted machines, and over a machine whose
// every answer may be garbage: it always ends, never gives 7, closes what it
// opened, and never hands a driver a buffer of the wrong size.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "fakes/FakeDosMachine.h"
#include "survey/ClassifyDrive.h"
#include "survey/classify_buffers.h"

namespace tarvole::testing {
namespace {

// Two sweeps roll machines from a seeded generator and run ClassifyDrive on each of them for the
// 31 numbers in kDrives. In the first sweep a machine answers as RandomMachine scripted it; in the
// second, GarbageMachine takes the same kind of script and corrupts part of the answers on their
// way back. One machine serves all its drive numbers, so anything a classification leaves behind
// is met by the next, while the logs are cleared before each call. The first failed ASSERT ends
// its test and names the machine and drive to look at.
constexpr unsigned kSeed = 0x7A501E;
// With 31 drive numbers this makes 46,500 classifications per sweep. Lowering it makes the rarer
// codes less likely to turn up, and the first sweep fails when one is missing.
constexpr int kMachines = 1500;
// Every letter, the current drive, and numbers no letter has.
constexpr std::array<std::uint8_t, 31> kDrives{0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,  11,  12,  13,  14, 15,
                                               16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 100, 200, 255};

// All rolls advance one generator, so adding, removing or reordering a roll changes everything
// rolled after it, including the later machines of a sweep.
class Dice {
 public:
  explicit Dice(unsigned seed) : rng_(seed) {}
  // Rolls 0 to 99, so 0 never succeeds and 100 always does.
  bool Chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(rng_) < percent; }
  std::uint8_t Byte() { return static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 255)(rng_)); }
  std::uint16_t Word() { return static_cast<std::uint16_t>(std::uniform_int_distribution<int>(0, 0xFFFF)(rng_)); }
  std::uint8_t Drive() { return static_cast<std::uint8_t>(std::uniform_int_distribution<int>(1, 26)(rng_)); }
  // Each letter is in with 15 %, about four of 26 on average. The list is ascending, has no
  // duplicates and may be empty.
  std::vector<std::uint8_t> Drives() {
    std::vector<std::uint8_t> drives;
    for (std::uint8_t d = 1; d <= 26; ++d)
      if (Chance(15)) drives.push_back(d);
    return drives;
  }
  // The value is an argument, so any roll that makes it is spent even when the result is empty.
  template <typename T>
  std::optional<T> Maybe(int percent, T value) {
    return Chance(percent) ? std::optional<T>(value) : std::nullopt;
  }

 private:
  std::mt19937 rng_;
};

// Mostly sensible scripts, so that every code turns up, with odd values mixed in.
FakeDosMachine RandomMachine(Dice& dice) {
  FakeDosMachine m;
  m.currentDrive = dice.Chance(90) ? dice.Drive() : dice.Byte();
  m.dosMajor = dice.Chance(80) ? 6 : dice.Byte();
  m.dosMinor = dice.Chance(50) ? 22 : dice.Byte();

  if (dice.Chance(15)) {
    // Works out to 64 % the value 1, 16 % no value and 20 % any byte.
    m.diskreet.residentAl = dice.Chance(80) ? dice.Maybe<std::uint8_t>(80, 1) : dice.Byte();
    m.diskreet.device = dice.Chance(80);
    m.diskreet.encryptedDrives = dice.Drives();
    m.diskreet.answersInSecondWord = dice.Chance(50);
    m.diskreet.ioctlFails = dice.Chance(30);
  }
  if (dice.Chance(30)) {
    m.mscdex.installed = true;
    m.mscdex.drives = dice.Drives();
    if (dice.Chance(10)) m.mscdex.signature = dice.Word();
  }
  if (dice.Chance(40)) {
    m.doubleSpace.installed = true;
    if (dice.Chance(10)) m.doubleSpace.status = dice.Word();
    // About 30 % of the letters get a mapping. The low part is a zero-based drive half the time
    // and any byte otherwise, and 40 % also get the top bit: drive 3 gives 2, or 0x82 with the bit
    // set.
    for (std::uint8_t d = 1; d <= 26; ++d) {
      if (!dice.Chance(30)) continue;
      const std::uint8_t other = dice.Chance(50) ? static_cast<std::uint8_t>(dice.Drive() - 1) : dice.Byte();
      m.doubleSpace.mapping[d] = dice.Chance(40) ? static_cast<std::uint8_t>(0x80 | other) : other;
    }
  }
  if (dice.Chance(40)) {
    m.stacker.installed = true;
    m.stacker.drives = dice.Drives();
    if (dice.Chance(10)) m.stacker.status = dice.Word();
    if (dice.Chance(10)) m.stacker.version = dice.Word();
    m.stacker.data = {dice.Word(), dice.Word()};
    // Rolled once so that the two arguments below that may use it can agree; both take it in a
    // quarter of the cases, and otherwise at least one is a random byte.
    const std::uint8_t unit = static_cast<std::uint8_t>(dice.Drive() - 1);
    m.SetStackerData(dice.Chance(70) ? 0x0040 : dice.Word(), dice.Chance(50) ? unit : dice.Byte(),
                     dice.Chance(50) ? 0x5F : 0x60, dice.Chance(50) ? unit : dice.Byte());
  }
  // Disks are rolled independently of the driver lists above, so a driver may claim a letter that
  // has no disk, and a disk may be claimed by several drivers.
  for (std::uint8_t d = 1; d <= 26; ++d) {
    if (!dice.Chance(70)) continue;
    FakeDisk& disk = m.AddDisk(d);
    disk.remote = dice.Chance(15);
    disk.subst = dice.Chance(10);
    if (dice.Chance(10)) disk.otherAttributeBits = dice.Word();
    disk.removable = dice.Chance(20);
    disk.removableQueryFails = dice.Chance(3);
    disk.mediaType = dice.Chance(15) ? std::nullopt : dice.Maybe<std::uint8_t>(100, dice.Chance(20) ? 0xF8 : dice.Byte());
    if (dice.Chance(20)) {
      // The sizes straddle the signature at 0x1F0 to 0x1F7: 1 and 128 end before it, 0x1F7 cuts
      // off its last byte, and 512 upwards hold it whole.
      static constexpr std::array<std::size_t, 6> kSizes{1, 128, 0x1F7, 512, 1024, 4096};
      disk.bootSector.assign(kSizes[dice.Byte() % kSizes.size()], dice.Byte());
      static constexpr std::array<std::uint8_t, 8> kSignature{0xCD, 0x13, 0xCD, 0x14, 0xCD, 0x01, 0xCD, 0x03};
      // The size test keeps the writes inside short sectors. At 95 % per byte, a sector long
      // enough gets all eight in about two cases of three, so near misses are common too.
      for (std::size_t i = 0; i < kSignature.size() && 0x1F0 + i < disk.bootSector.size(); ++i)
        if (dice.Chance(95)) disk.bootSector[0x1F0 + i] = kSignature[i];
    }
    disk.mediaId = dice.Chance(5) ? std::nullopt : std::optional<std::uint8_t>(dice.Chance(40) ? 0xFD : 0xF8);
    disk.dpbByte0B = dice.Chance(5) ? std::nullopt : std::optional<std::uint8_t>(dice.Chance(50) ? 2 : dice.Byte());
  }
  return m;
}

// Also guards the index into seen, which has 14 slots: StackerDrive must stay at 13 or below, and
// the assertion must come before the count.
bool IsACode(DriveType code) { return code <= StackerDrive && code != 7; }

TEST(ClassifyDriveSweep, GivesOnlyDefinedCodesOnRandomMachines) {
  Dice dice(kSeed);
  std::array<int, 14> seen{};
  for (int i = 0; i < kMachines; ++i) {
    FakeDosMachine machine = RandomMachine(dice);
    for (const std::uint8_t drive : kDrives) {
      machine.calls.clear();
      const DriveType code = ClassifyDrive(machine, drive);
      ASSERT_TRUE(IsACode(code)) << "machine " << i << " drive " << +drive << " gave " << +code;
      ++seen[code];
      ASSERT_EQ(machine.OpenHandleCount(), 0u) << "machine " << i << " drive " << +drive;
      ExpectBuffersOfTheirSizes(machine);
    }
  }
  // The sweep proves something only if it reached every kind of drive.
  for (DriveType code = 0; code <= StackerDrive; ++code) {
    if (code == 7) continue;
    EXPECT_GT(seen[code], 0) << "no drive got code " << +code;
  }
}

// A host that may answer anything at all: random registers, random carry, every
// byte of every buffer it is given overwritten, random memory.
class GarbageMachine : public FakeDosMachine {
 public:
  explicit GarbageMachine(FakeDosMachine scripted, unsigned seed) : FakeDosMachine(std::move(scripted)), dice_(seed) {}

  void Int21(Registers& r, std::span<std::uint8_t> buffer) override {
    // What the call is must be read before the base call and Garble, since both may overwrite the
    // registers. An open with any mode other than 02h would not be counted, and its close would
    // then look unmatched.
    const bool open = r.ax == 0x3D02;
    const bool close = r.ah() == 0x3E;
    if (close) closed.push_back(r.bx);
    FakeDosMachine::Int21(r, buffer);
    Garble(r, buffer);
    // Recorded after garbling, because the caller can only close the handle it was shown. A
    // successful open whose carry was flipped counts as failed, and a failed one flipped to
    // success counts as opened.
    if (open && !r.carry) opened.push_back(r.ax);
  }
  void Int2F(Registers& r) override {
    FakeDosMachine::Int2F(r);
    Garble(r, {});
  }
  void Int25(Registers& r, std::span<const std::uint8_t> packet, std::span<std::uint8_t> sectorBuffer) override {
    FakeDosMachine::Int25(r, packet, sectorBuffer);
    Garble(r, sectorBuffer);
  }
  std::uint8_t ReadFarByte(std::uint16_t segment, std::uint16_t offset) override {
    // The scripted read runs even when its value is then replaced.
    const std::uint8_t value = FakeDosMachine::ReadFarByte(segment, offset);
    return dice_.Chance(30) ? dice_.Byte() : value;
  }
  std::uint16_t ReadFarWord(std::uint16_t segment, std::uint16_t offset) override {
    const std::uint16_t value = FakeDosMachine::ReadFarWord(segment, offset);
    return dice_.Chance(30) ? dice_.Word() : value;
  }

  std::vector<std::uint16_t> opened, closed;

 private:
  // Leaves 70 % of the answers as scripted, so the classifier still gets deep into its paths.
  // Otherwise each register is replaced with 50 %, the carry flips with 50 % and the whole buffer
  // is overwritten.
  void Garble(Registers& r, std::span<std::uint8_t> buffer) {
    if (!dice_.Chance(30)) return;
    for (std::uint16_t* reg : {&r.ax, &r.bx, &r.cx, &r.dx, &r.si, &r.di, &r.ds, &r.es})
      if (dice_.Chance(50)) *reg = dice_.Word();
    if (dice_.Chance(50)) r.carry = !r.carry;
    for (std::uint8_t& b : buffer) b = dice_.Byte();
  }
  Dice dice_;
};

TEST(ClassifyDriveSweep, SurvivesAHostThatAnswersGarbage) {
  Dice dice(kSeed + 1);
  for (int i = 0; i < kMachines; ++i) {
    GarbageMachine machine(RandomMachine(dice), kSeed + static_cast<unsigned>(i));
    for (const std::uint8_t drive : kDrives) {
      machine.calls.clear();
      machine.opened.clear();
      machine.closed.clear();
      const DriveType code = ClassifyDrive(machine, drive);
      ASSERT_TRUE(IsACode(code)) << "machine " << i << " drive " << +drive << " gave " << +code;
      // Whatever handle the open gave back is the one closed, once.
      ASSERT_EQ(machine.closed, machine.opened) << "machine " << i << " drive " << +drive;
      ExpectBuffersOfTheirSizes(machine);
    }
  }
}

}  // namespace
}  // namespace tarvole::testing
