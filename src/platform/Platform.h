#pragma once
// What the program needs of the machine it runs on, bundled for its entry point.
#include "platform/Console.h"
#include "platform/DosMachine.h"
#include "platform/DosServices.h"

namespace tarvole {

struct Platform {
  Console& console;
  DosServices& dos;
  DosMachine& machine;
};

}  // namespace tarvole
