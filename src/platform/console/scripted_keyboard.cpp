/*
 * Replays scripted keys by advancing the clock: idle 5 read with timeouts of 2 gives 0, 0, then
 * the key after the last 1.
 */
#include "keyboard.h"

namespace kuvo::console {

int ScriptedKeyboard::read(double timeoutSeconds) {
  if (timeoutSeconds < 0) timeoutSeconds = 0;
  if (script_.empty()) {
    clock_.advance(timeoutSeconds);
    return fallback_;
  }
  Entry& next = script_.front();
  if (next.idle > timeoutSeconds) {
    next.idle -= timeoutSeconds;
    clock_.advance(timeoutSeconds);
    return 0;
  }
  clock_.advance(next.idle);
  int key = next.key;
  script_.pop_front();
  return key;
}

}  // namespace kuvo::console
