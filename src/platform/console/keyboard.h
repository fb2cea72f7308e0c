// The keyboard seam: a source of key codes with a time limit.
#pragma once

#include <deque>

#include "clock.h"

namespace kuvo::console {

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // The next key code, waiting at most `timeoutSeconds` (0 polls);
  // 0 when no key came in time.
  virtual int read(double timeoutSeconds) = 0;
};

// Keys from a script, with the idle time before each one measured on a
// ManualClock: waiting on it advances the clock instead of sleeping, so a
// test runs a three-minute idle wait in microseconds. An exhausted script
// returns `fallback` (0 by default) after the whole wait has passed, so
// every modal loop in a test can be made to end.
class ScriptedKeyboard final : public Keyboard {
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

}  // namespace kuvo::console
