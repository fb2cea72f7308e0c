// An in-memory console for tests: a screen of cells, a scripted keyboard
// and a manual clock, wired together with program-wide settings.
#pragma once

#include <string>

#include "platform/console/console.h"
#include "support/console_doubles.h"
#include "platform/codepage/cp437.h"
#include "tui/env.h"

namespace kuvo::testing {

struct MemoryTerminal {
  explicit MemoryTerminal(int rows = 25, int cols = 80)
      : keyboard(clock), con(rows, cols, display, keyboard, clock), env{con, settings} {
    settings.nMaxRow = rows - 1;
    settings.nMaxCol = cols - 1;
  }

  // Row `r` as UTF-8 (glyphs of code page 437), for readable comparisons.
  std::string row(int r) const { return codepage::cp437::toUtf8(con.screen().rowText(r)); }
  // Row `r` as the code-page-437 bytes it holds.
  std::string bytes(int r) const { return con.screen().rowText(r); }
  std::uint8_t attr(int r, int c) const { return con.screen().at(r, c).attr; }
  std::uint8_t ch(int r, int c) const { return con.screen().at(r, c).ch; }

  testing::ManualClock clock;
  testing::ScriptedKeyboard keyboard;
  testing::MemoryDisplay display;
  console::Console con;
  Settings settings;
  Env env;
};

}  // namespace kuvo::testing
