/*
 * Answers the Clock calls from the host: local wall time for time of day and date, a steady count
 * for waits.
 */
#include "platform/system/clock.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>

namespace kuvo::system {

double SystemClock::secondsSinceMidnight() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm local{};
  time_t secs = ts.tv_sec;
  localtime_r(&secs, &local);
  double s = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
  // Cut, not rounded: 999,999,999 ns gives .99, so the last second of a day stays below 86400.
  return s + std::floor(static_cast<double>(ts.tv_nsec) / 1e7) / 100.0;
}

double SystemClock::monotonic() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

CivilDate SystemClock::today() {
  time_t now = time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm counts years from 1900 and months from 0.
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

void SystemClock::sleep(double seconds) {
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace kuvo::system
