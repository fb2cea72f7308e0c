// The display seam: where the console's cell buffer is shown. The buffer is
// the truth; a display only presents it (a terminal sends what changed).
#pragma once

#include "screen_buffer.h"

namespace kuvo::console {

struct CursorState {
  int row = 0;
  int col = 0;
  int shape = 1;  // 0 hidden, 1 normal, 2 insert, 3 full block
};

class Display {
 public:
  virtual ~Display() = default;
  // Shows `screen` with the cursor; `blink` tells how attribute bit 7 reads
  // (true: blinking, false: bright background).
  virtual void present(const ScreenBuffer& screen, const CursorState& cursor, bool blink) = 0;
  // Sounds a tone (as far as the device can); the caller does the waiting.
  virtual void tone(int frequency, double seconds) = 0;
  virtual bool isColour() const = 0;
};

// A display that shows nothing: tests read the console's buffer directly.
// It records the tones it was asked for.
class MemoryDisplay final : public Display {
 public:
  struct Tone {
    int frequency;
    double seconds;
  };
  void present(const ScreenBuffer&, const CursorState&, bool) override { ++presents_; }
  void tone(int frequency, double seconds) override { tones_.push_back({frequency, seconds}); }
  bool isColour() const override { return colour_; }

  void setColour(bool colour) { colour_ = colour; }
  int presents() const { return presents_; }
  const std::vector<Tone>& tones() const { return tones_; }
  void clearTones() { tones_.clear(); }

 private:
  int presents_ = 0;
  bool colour_ = true;
  std::vector<Tone> tones_;
};

}  // namespace kuvo::console
