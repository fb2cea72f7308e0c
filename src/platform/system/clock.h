// The time seam: everything that waits or reads the time (the console's
// key waits, the engine's lock waits, the date of a header) goes through a
// Clock, so tests can run long waits instantly on a clock of their own.
#pragma once

namespace kuvo::system {

struct CivilDate {
  int year = 1998;
  int month = 1;
  int day = 1;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since midnight, with hundredths.
  virtual double secondsSinceMidnight() = 0;
  // A steady count of seconds, for measuring waits (never jumps back).
  virtual double monotonic() = 0;
  virtual CivilDate today() = 0;
  virtual void sleep(double seconds) = 0;
};

// The real clock of the host.
class SystemClock final : public Clock {
 public:
  double secondsSinceMidnight() override;
  double monotonic() override;
  CivilDate today() override;
  void sleep(double seconds) override;
};

}  // namespace kuvo::system

// The console names them as its own.
namespace kuvo::console {
using system::CivilDate;
using system::Clock;
using system::SystemClock;
}  // namespace kuvo::console
