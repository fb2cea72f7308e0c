// A real terminal for the program's lifetime: checks its size, starts the
// curses display in raw mode (no echo, no signals, no flow control, so
// Ctrl+C arrives as code 3 and Ctrl+S as 19) on the alternate screen, and
// restores the terminal on every way out: normal end, exception,
// SIGTERM, SIGHUP, SIGINT, SIGQUIT and crash signals.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/system/clock.h"
#include "console.h"
#include "curses_display.h"
#include "terminal_keyboard.h"

namespace kuvo::console {

class TerminalTooSmall : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class NotATerminal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TerminalSession {
 public:
  static constexpr int kMinRows = 24;
  static constexpr int kMinCols = 80;

  // Throws NotATerminal or TerminalTooSmall before drawing anything.
  explicit TerminalSession(Clock& clock);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  Console& console() { return *console_; }
  // Leaves the alternate screen and restores the terminal modes. Safe to
  // call more than once; after it, nothing more is drawn.
  void restore();
  // A function the fatal-signal handler calls after restoring the
  // terminal (async-signal-safe only), such as removing temporary files.
  static void setSignalCleanup(void (*cleanup)());

 private:
  std::unique_ptr<CursesDisplay> display_;
  std::unique_ptr<TerminalKeyboard> keyboard_;
  std::unique_ptr<Console> console_;
};

}  // namespace kuvo::console
