#include "terminal_session.h"

#include "platform/system/termination_signals.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>

#include <clocale>
#include <langinfo.h>
#include <string>
#include <csignal>
#include <cstring>

namespace kuvo::console {
namespace {

// Set by the SIGWINCH handler; the keyboard clears it.
volatile std::sig_atomic_t gWindowChanged = 0;

// State the signal handler may touch: only plain data and async-signal-safe
// calls (write, tcsetattr, signal, raise).
termios gSavedModes;
bool gHaveSavedModes = false;
char gRestoreBytes[256];
std::size_t gRestoreLength = 0;
volatile sig_atomic_t gRestored = 1;
void (*gSignalCleanup)() = nullptr;

template <typename Visit>
void forEachSignal(Visit visit) {
  for (int sig : system::kTerminationSignals) visit(sig);
  for (int sig : system::kCrashSignals) visit(sig);
}

void restoreFromSignal(int sig) {
  if (!gRestored) {
    gRestored = 1;
    if (gRestoreLength) {
      ssize_t ignored = ::write(STDOUT_FILENO, gRestoreBytes, gRestoreLength);
      (void)ignored;
    }
    if (gHaveSavedModes) tcsetattr(STDIN_FILENO, TCSAFLUSH, &gSavedModes);
  }
  if (gSignalCleanup) gSignalCleanup();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// Adds bytes to the restore sequence; what would not fit is left out
// whole (the sequence never holds half an escape).
void appendRestoreBytes(const char* bytes, std::size_t len) {
  if (len > sizeof gRestoreBytes - gRestoreLength) return;
  std::memcpy(gRestoreBytes + gRestoreLength, bytes, len);
  gRestoreLength += len;
}

void appendCap(const char* name) {
  char* cap = tigetstr(const_cast<char*>(name));
  if (cap == nullptr || cap == reinterpret_cast<char*>(-1)) return;
  appendRestoreBytes(cap, std::strlen(cap));
}

}  // namespace

TerminalSession::TerminalSession(Clock& clock) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
    throw NotATerminal("needs a terminal: standard input and output must be a terminal");
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0 &&
      (ws.ws_row < kMinRows || ws.ws_col < kMinCols)) {
    throw TerminalTooSmall("needs a terminal of at least 80 columns by 24 rows; this one has " +
                           std::to_string(ws.ws_col) + " by " + std::to_string(ws.ws_row));
  }
  std::setlocale(LC_ALL, "");
  // Glyphs go to the terminal as UTF-8; a locale of another character set
  // would turn them into question marks.
  if (std::string(nl_langinfo(CODESET)) != "UTF-8") std::setlocale(LC_CTYPE, "C.UTF-8");
  gHaveSavedModes = tcgetattr(STDIN_FILENO, &gSavedModes) == 0;
  display_ = std::make_unique<CursesDisplay>(stdout, stdin);
  if (display_->rows() < kMinRows || display_->cols() < kMinCols) {
    display_->shutdown();
    throw TerminalTooSmall("needs a terminal of at least 80 columns by 24 rows");
  }
  // Raw input without flow control: Ctrl+S and Ctrl+Q are keys too.
  termios modes{};
  if (tcgetattr(STDIN_FILENO, &modes) == 0) {
    modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP);
    modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &modes);
  }
  gRestoreLength = 0;
  appendCap("sgr0");
  appendCap("cnorm");
  appendCap("rmcup");
  static const char kShape[] = "\x1b[0 q";
  appendRestoreBytes(kShape, sizeof kShape - 1);
  gRestored = 0;
  forEachSignal([](int sig) { std::signal(sig, restoreFromSignal); });
  // A change of size is noted here and handed to the program as a key.
  struct sigaction winch{};
  winch.sa_handler = [](int) { gWindowChanged = 1; };
  sigemptyset(&winch.sa_mask);
  winch.sa_flags = 0;  // a key wait in progress returns to look at the flag
  sigaction(SIGWINCH, &winch, nullptr);

  keyboard_ = std::make_unique<TerminalKeyboard>(STDIN_FILENO, clock);
  keyboard_->watchResize(&gWindowChanged);
  console_ = std::make_unique<Console>(display_->rows(), display_->cols(), *display_, *keyboard_, clock);
}

void TerminalSession::restore() {
  if (gRestored) return;
  gRestored = 1;
  display_->shutdown();
  if (gHaveSavedModes) tcsetattr(STDIN_FILENO, TCSAFLUSH, &gSavedModes);
}

void TerminalSession::setSignalCleanup(void (*cleanup)()) { gSignalCleanup = cleanup; }

TerminalSession::~TerminalSession() {
  restore();
  forEachSignal([](int sig) { std::signal(sig, SIG_DFL); });
  std::signal(SIGWINCH, SIG_DFL);
}

}  // namespace kuvo::console
