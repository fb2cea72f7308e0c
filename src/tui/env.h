// What every screen function works with: the console and the program-wide
// settings. Passed explicitly so that tests can give each run its own.
#pragma once

#include "platform/console/console.h"
#include "tui/settings.h"

namespace kuvo {

using Console = console::Console;

struct Env {
  console::Console& con;
  Settings& set;
};

}  // namespace kuvo
