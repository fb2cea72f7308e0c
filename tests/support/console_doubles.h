// Stand-ins for the console's seams in tests and benchmarks: a clock that
// moves only when told to, keys from a script measured on that clock, and
// a display that shows nothing but records its tones.
#pragma once

#include <optional>
#include <utility>

#include <deque>
#include <functional>
#include <vector>

#include "platform/system/clock.h"
#include "platform/console/display.h"
#include "platform/console/keyboard.h"

namespace kuvo::testing {

using console::CivilDate;

// A clock that moves only when told to (or when something sleeps on it).
class ManualClock final : public console::Clock {
 public:
  explicit ManualClock(double startSecondsSinceMidnight = 36000.0, CivilDate date = {2026, 12, 16})
      : midnightOffset_(startSecondsSinceMidnight), date_(date) {}

  double secondsSinceMidnight() override;
  double monotonic() override { return elapsed_; }
  CivilDate today() override { return date_; }
  void sleep(double seconds) override { advance(seconds); }

  void advance(double seconds);
  void setDate(CivilDate date) { date_ = date; }
  double elapsed() const { return elapsed_; }

 private:
  double midnightOffset_;
  double elapsed_ = 0.0;
  CivilDate date_;
};

// Keys from a script, with the idle time before each one measured on a
// ManualClock: waiting on it advances the clock instead of sleeping, so a
// test runs a three-minute idle wait in microseconds. An exhausted script
// returns `fallback` (0 by default) after the whole wait has passed, so
// every modal loop in a test can be made to end.
class ScriptedKeyboard final : public console::Keyboard {
 public:
  explicit ScriptedKeyboard(ManualClock& clock) : clock_(clock) {}

  // Queues a key that arrives after `idleSeconds` of waiting.
  void type(int key, double idleSeconds = 0.0) { script_.push_back({key, idleSeconds}); }
  void typeText(const char* text) {
    for (; *text; ++text) type(static_cast<unsigned char>(*text));
  }
  void setFallback(int key) { fallback_ = key; }
  void clear() { script_.clear(); }
  bool exhausted() const { return script_.empty(); }
  std::size_t pending() const { return script_.size(); }

  int read(double timeoutSeconds) override;

 private:
  struct Entry {
    int key;
    double idle;
  };
  ManualClock& clock_;
  std::deque<Entry> script_;
  int fallback_ = 0;
};

// A display that shows nothing: tests read the console's buffer directly.
// It records the tones it was asked for.
class MemoryDisplay final : public console::Display {
 public:
  struct Tone {
    int frequency;
    double seconds;
  };
  void present(const console::ScreenBuffer&, const console::CursorState&, bool) override {
    ++presents_;
    if (onOutput) onOutput();
  }
  void tone(int frequency, double seconds) override {
    tones_.push_back({frequency, seconds});
    if (onOutput) onOutput();
  }
  // Called whenever the terminal would be written to (a screen presented,
  // a tone sounded).
  std::function<void()> onOutput;
  bool isColour() const override { return colour_; }
  // The terminal's size after its next change (for a kResize key).
  std::optional<std::pair<int, int>> nextSize;
  bool resized(int& rows, int& cols) override {
    if (!nextSize) return false;
    rows = nextSize->first;
    cols = nextSize->second;
    return true;
  }

  void setColour(bool colour) { colour_ = colour; }
  int presents() const { return presents_; }
  const std::vector<Tone>& tones() const { return tones_; }
  void clearTones() { tones_.clear(); }

 private:
  int presents_ = 0;
  bool colour_ = true;
  std::vector<Tone> tones_;
};

}  // namespace kuvo::testing
