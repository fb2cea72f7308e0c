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
  // After the terminal changed size: true, with its new size, when the
  // display now has that size.
  virtual bool resized(int& /*rows*/, int& /*cols*/) { return false; }
};

}  // namespace kuvo::console
