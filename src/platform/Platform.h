#pragma once
// What the program needs of the machine it runs on, bundled for its entry point.
#include "platform/Console.h"
#include "platform/DriveFacts.h"
#include "platform/DosMachine.h"
#include "platform/DosServices.h"
#include "platform/Notes.h"
#include "platform/ReportStream.h"

namespace tarvole {

struct Platform {
  Console& console;
  DosServices& dos;
  DosMachine& machine;
  // The drive map and the JSON survey; a platform without them has no reports.
  DriveFactsSource* facts = nullptr;
  ReportStream* reports = nullptr;
  // Standard error; a platform without it says nothing there.
  Notes* notes = nullptr;
};

}  // namespace tarvole
