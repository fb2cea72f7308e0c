// The keyboard seam: a source of key codes with a time limit.
#pragma once

#include "platform/system/clock.h"

namespace kuvo::console {

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // The next key code, waiting at most `timeoutSeconds` (0 polls);
  // 0 when no key came in time.
  virtual int read(double timeoutSeconds) = 0;
};

}  // namespace kuvo::console
