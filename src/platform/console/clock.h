// The time seam: everything that waits or reads the time goes through a
// Clock, so tests can run long idle waits instantly on a ManualClock.
#pragma once

namespace kuvo::console {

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

}  // namespace kuvo::console
