// Reading the in-memory console's screen in tests: a whole-screen capture
// (code page 437 bytes, attributes, cursor shape, blink), compared with a
// golden of text rows and attribute rows that reports every differing row
// readably, and a keyboard that captures the screen at each key wait.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/keyboard.h"

namespace kuvo::testing {

struct ScreenShot {
  std::vector<std::string> rows;                 // the bytes of each row (code page 437)
  std::vector<std::vector<std::uint8_t>> attrs;  // the attribute of each cell
  int cursorShape = 0;
  bool blink = false;

  static ScreenShot of(const console::Console& con);

  // `count` characters of row `r` from column `col` as UTF-8 (all of the
  // row's rest when count is negative).
  std::string text(int r, int col = 0, int count = -1) const;
  std::uint8_t attr(int r, int c) const { return attrs.at(static_cast<std::size_t>(r)).at(static_cast<std::size_t>(c)); }
};

// Compares rows [first, first + expected.size()) of the screen's text
// (UTF-8) with `expected`; a shorter expected row stands for the row
// padded with blanks. The failure lists each differing row.
::testing::AssertionResult screenRowsAre(const ScreenShot& shot, int first, const std::vector<std::string>& expected);

// Compares attributes with rows of letters, each letter standing for the
// attribute `legend` gives it ('.' for "any"); the failure lists each
// differing row with the first column that differs.
::testing::AssertionResult screenAttrsAre(const ScreenShot& shot, int first, const std::vector<std::string>& expected,
                                          const std::map<char, std::uint8_t>& legend);

// A keyboard that captures the console's screen each time it is asked to
// wait for a key (polls are not captured), then answers from `inner`.
// `onWait` runs after the capture: where a test acts as another program.
class CapturingKeyboard final : public console::Keyboard {
 public:
  explicit CapturingKeyboard(console::Keyboard& inner) : inner_(inner) {}
  // The console whose screen is captured (it reads from this keyboard).
  void watch(const console::Console& con) { con_ = &con; }
  void onWait(std::function<void(double timeoutSeconds)> action) { onWait_ = std::move(action); }

  int read(double timeoutSeconds) override;

  std::vector<ScreenShot> shots;

 private:
  console::Keyboard& inner_;
  const console::Console* con_ = nullptr;
  std::function<void(double)> onWait_;
};

}  // namespace kuvo::testing
