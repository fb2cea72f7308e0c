// The keyboard of a real terminal: reads bytes from a descriptor with a
// time limit and decodes them into key codes.
#pragma once

#include <csignal>

#include "platform/system/clock.h"
#include "key_decoder.h"
#include "keyboard.h"

namespace kuvo::console {

class TerminalKeyboard final : public Keyboard {
 public:
  TerminalKeyboard(int fd, Clock& clock) : fd_(fd), clock_(clock) {}
  int read(double timeoutSeconds) override;
  // A flag a signal handler sets when the terminal changes size: read then
  // gives keys::kResize, once per change.
  void watchResize(volatile std::sig_atomic_t* flag) { resized_ = flag; }

 private:
  // Waits up to `seconds` for input and feeds it to the decoder.
  // Returns false when the input has ended (hang-up).
  bool pump(double seconds);

  int fd_;
  Clock& clock_;
  KeyDecoder decoder_;
  bool closed_ = false;
  volatile std::sig_atomic_t* resized_ = nullptr;
};

}  // namespace kuvo::console
