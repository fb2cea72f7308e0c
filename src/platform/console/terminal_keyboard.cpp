#include "terminal_keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>

#include "key_codes.h"

namespace kuvo::console {

bool TerminalKeyboard::pump(double seconds) {
  if (closed_) {
    clock_.sleep(seconds);
    return false;
  }
  pollfd pfd{fd_, POLLIN, 0};
  int ms = static_cast<int>(std::ceil(std::max(seconds, 0.0) * 1000.0));
  int ready = ::poll(&pfd, 1, ms);
  if (ready <= 0) return false;
  char buf[256];
  ssize_t n = ::read(fd_, buf, sizeof buf);
  if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
    // The terminal went away: behave as on a hang-up.
    closed_ = true;
    std::raise(SIGHUP);
    return false;
  }
  if (n < 0) return false;
  decoder_.feed(std::string_view(buf, static_cast<std::size_t>(n)), clock_.monotonic());
  return true;
}

int TerminalKeyboard::read(double timeoutSeconds) {
  const double end = clock_.monotonic() + std::max(timeoutSeconds, 0.0);
  for (;;) {
    double now = clock_.monotonic();
    if (resized_ && *resized_) {
      *resized_ = 0;
      return keys::kResize;
    }
    if (int key = decoder_.next(now)) return key;
    if (decoder_.pending()) {
      // An incomplete sequence (a lone ESC so far) settles by its deadline,
      // even when that is past `end`: a poll must not lose the ESC key.
      pump(std::max(decoder_.deadline() - now, 0.0) + 0.001);
      continue;
    }
    if (now >= end) {
      if (pump(0)) continue;
      return 0;
    }
    pump(end - now);
  }
}

}  // namespace kuvo::console
