/*
 * A keyboard read moves the shared clock by the wait it would have cost, so idle times and
 * timeouts add up without sleeping.
 */
#include "support/console_doubles.h"

#include <cmath>

namespace kuvo::testing {

double ManualClock::secondsSinceMidnight() {
  double s = std::fmod(midnightOffset_ + elapsed_, 86400.0);
  // The 1e-6 keeps 0.29 s, which times 100 lands just under 29, from being cut to 0.28.
  return std::floor(s * 100.0 + 1e-6) / 100.0;
}

void ManualClock::advance(double seconds) {
  if (seconds > 0) elapsed_ += seconds;
}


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

}  // namespace kuvo::testing
