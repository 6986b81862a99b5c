/*
 * Runs the whole program on fake drives and turns the resulting screen into a picture. A scene
 * supplies the command line and the moment to capture; a fresh world supplies the drives and date,
 * so no run affects the next. The console's time drives the DOS clock, and its hooks take the help
 * page's shot or change the drives before the monitor's last pass. Other shots are taken once the
 * program has returned, then cut to their visible rows and drawn as SVG.
 */
#include "pictures/PictureScenes.h"

#include <memory>

#include "driver/StartupExit.h"
#include "fakes/FakeDosMachine.h"
#include "fakes/FakeDosServices.h"
#include "pictures/PictureCells.h"
#include "pictures/PictureConsole.h"

namespace tarvole::testing {
namespace {

constexpr int kRows = 25;
const ClockDate kDate{2025, 3, 14, 5};  // Vendredi 14 Mars 2025
// The same moment as the time set in World, 14:32:07; the two must change together.
constexpr int kStartSecond = 14 * 3600 + 32 * 60 + 7;

// A drive of every kind and a free space in every band: C: the current drive,
// D: just above the alert level (yellow), E: below it (red), F: a CD-ROM drive
// without a disc, G: a RAM drive, H: a network drive, I: a USB stick.
struct World {
  FakeDosServices dos;
  FakeDosMachine machine;

  World() {
    dos.date = kDate;
    dos.time = ClockTime{14, 32, 7, 0};
    dos.currentDrive = "C";
    // The machine numbers drives from 1 for A:, so C: is 3, as Add works out from the letter.
    machine.currentDrive = 3;
    Add('C', 187'654'321'098, 511'101'108'224, "SYSTEME");
    Add('D', 7'340'032, 1'000'204'886'016, "DONNEES");
    Add('E', 3'145'728, 2'000'398'934'016, "SAUVEGARDE");
    machine.mscdex.installed = true;
    // Drive 6 is F:, which gets no Add call and so no sizes or label.
    machine.mscdex.drives = {6};
    Add('G', 3'865'470'566, 4'294'967'296, "RAMDISK").mediaType.reset();
    Add('H', 1'234'567'890'123, 3'998'614'552'576, "PARTAGE").remote = true;
    Add('I', 27'917'287'424, 31'004'295'168, "CLE_USB").removable = true;
  }
  // Registers the drive with both fakes, by letter for the services and by number for the machine,
  // so the two agree. The machine's disk is returned so that the caller can set what kind of drive
  // it is.
  FakeDisk& Add(char letter, std::int64_t freeBytes, std::int64_t totalBytes, const char* label) {
    dos.AddDrive(letter, freeBytes, totalBytes, Text(label));
    return machine.AddDisk(static_cast<std::uint8_t>(letter - 'A' + 1));
  }
  // Between the last two passes of the monitor: C: gains space, D: and H: lose some.
  void ChangeFreeSpace() {
    dos.Drive('C').freeBytes += 52'428'800;
    dos.Drive('D').freeBytes -= 1'048'576;
    dos.Drive('H').freeBytes -= 2'147'483'648;
  }
};

// Adds the console's elapsed time to the start: 10,050 ms gives 14:32:17 and 5 hundredths. The
// hour wraps to 0 at midnight.
ClockTime TimeAt(std::int64_t ms) {
  const std::int64_t s = kStartSecond + ms / 1000;
  return ClockTime{static_cast<std::uint8_t>(s / 3600 % 24), static_cast<std::uint8_t>(s / 60 % 60),
                   static_cast<std::uint8_t>(s % 60), static_cast<std::uint8_t>(ms % 1000 / 10)};
}

int Run(const PictureScene& scene, Console& console, World& world) {
  Platform platform{console, world.dos, world.machine};
  // 4 KiB of screen save area: not for the stack.
  auto state = std::make_unique<ProgramState>();
  return RunProgram(*state, platform, Text(scene.commandLine));
}

std::string Prompt(const PictureScene& scene) { return "$ tarvole " + scene.commandLine; }

}  // namespace

const std::vector<PictureScene>& PictureScenes() {
  static const std::vector<PictureScene> scenes = {
      {"single-pass", "/D", Theme::ViewerPreference,
       "tarvole /D in a terminal: the blue banner line, then the drive table. C:, the current drive, stands "
       "in light blue brackets; free space shows in green, in yellow for D: just above the alert level, and "
       "in red after a » for E: below it. The letter colours tell the kinds of drive: F: a CD-ROM drive in "
       "light magenta with dots, G: a RAM drive in light blue, H: a network drive in green, I: a USB stick "
       "in white. Each row ends with a bar of red used and cyan free cells; the totals row and the date and "
       "time line on blue close the table.",
       0, false},
      {"percent", "/P", Theme::ViewerPreference,
       "tarvole /P: the same table with the percentage of free space of each drive and of the total, in "
       "cyan, in place of the bars.",
       0, false},
      {"live-monitor", "/R", Theme::ViewerPreference,
       "The live monitor, tarvole /R, ten seconds in: the title pulsing in dark grey over the banner, a cyan "
       "up arrow beside the free space of C:, which grew since the previous pass, and down arrows beside D:, "
       "H: and the total, which shrank; under the table, on blue, the key hint, the elapsed time 00∙00∙10 "
       "and the total free percentage.",
       50, false},
      {"help-page", "/?", Theme::ViewerPreference,
       "The help page, tarvole /?: a framed page over the whole screen with the options, the rule for host "
       "drives, the meaning of green, yellow, red and grey free space, and a legend of the drive kinds in "
       "their colours.",
       0, true},
      {"light-theme", "/D", Theme::Light,
       "tarvole /D on a terminal with a light theme: the table on black, and the terminal's white background "
       "around it and in the cells the program leaves to the terminal, the prompt's rows among them.",
       0, false},
  };
  return scenes;
}

// Returns null for an unknown name. A found pointer stays valid, because the list is built once
// and never changed.
const PictureScene* FindPictureScene(const std::string& name) {
  for (const auto& scene : PictureScenes()) {
    if (scene.name == name) return &scene;
  }
  return nullptr;
}

ScreenShot TakeScene(const PictureScene& scene) {
  // Declared before the world, whose clock refers to it, so that it is destroyed later.
  PictureConsole console(kRows);
  World world;
  world.dos.clock = [&console] { return TimeAt(console.NowMs()); };
  console.shellText[1] = Prompt(scene);
  console.MoveCursorTo(1, 2);

  std::unique_ptr<ScreenShot> shot;
  if (scene.atHelpPage) {
    console.PressKeyAt(0);
    // The hook runs before the key test is answered, so the page is captured before the program
    // learns of the key. Later key tests keep the first shot.
    console.beforeKeyTest = [&] {
      if (!shot) shot = std::make_unique<ScreenShot>(console.Shot());
    };
  }
  if (scene.passes > 0) {
    console.PressKeyAfterTests(scene.passes);
    console.afterPass = [&](int pass) {
      // With 50 passes the drives change after the 49th pause, so only the last pass sees
      // different figures and can show the arrows.
      if (pass == scene.passes - 1) world.ChangeFreeSpace();
    };
  }
  Run(scene, console, world);
  if (shot) return *shot;
  ScreenShot end = console.Shot();
  // The shell's next prompt, below what the program drew.
  if (scene.passes == 0) end.shellText[console.CursorRow()] = "$ ";
  return end;
}

std::string DrawScene(const PictureScene& scene) {
  return SvgOf(PictureOf(TakeScene(scene)), scene.theme, scene.title);
}

// Sets no clock, keys or hooks: the console passed in has to bring the key a scene waits for.
void RunScene(const PictureScene& scene, Console& console) {
  World world;
  Run(scene, console, world);
}

}  // namespace tarvole::testing
