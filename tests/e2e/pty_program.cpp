/*
 * Starts a program on a pseudo-terminal and feeds everything it writes to a libvterm screen, which
 * the tests then query. Output moves only while a caller is inside send, waitUntil or settle, or
 * something built on them, since they call pump; the row, cell and flag getters show the state as
 * of the last pump. The exit status is collected in waitUntil, which waitExit relies on.
 */
#include "pty_program.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

#include "platform/codepage/cp437.h"

namespace kuvo::testing {
namespace {

// Steady clock, so a change of the system time cannot shorten or stretch a deadline.
double now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Terminal colour index (0-15) to the CGA code of an attribute byte.
int cgaOf(int index) {
  // The terminal's order has red in bit 0 and blue in bit 2, CGA the reverse; bit 3, brightness,
  // is carried over. Index 9 gives 4 + 8 = 12, bright red.
  static const int kMap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kMap[index & 7] + (index & 8);
}

// Shared by all instances and refilled with the same values by each constructor; libvterm keeps
// the pointer, so it must outlive every screen. The user pointer tells the instances apart.
VTermScreenCallbacks gCallbacks;

}  // namespace

int PtyProgram::onBell(void* user) {
  ++static_cast<PtyProgram*>(user)->bells_;
  return 1;
}

int PtyProgram::onProp(int prop, void* val, void* user) {
  auto* self = static_cast<PtyProgram*>(user);
  auto* v = static_cast<VTermValue*>(val);
  if (prop == VTERM_PROP_ALTSCREEN) self->altScreen_ = v->boolean;
  if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible_ = v->boolean;
  return 1;
}

PtyProgram::PtyProgram(const std::vector<std::string>& args, Options options)
    : rows_(options.rows), cols_(options.cols) {
  vt_ = vterm_new(rows_, cols_);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  std::memset(&gCallbacks, 0, sizeof gCallbacks);
  gCallbacks.bell = &PtyProgram::onBell;
  // The header only forward-declares the libvterm structs, so this lambda adapts the callback's
  // typed signature to onProp's plain one.
  gCallbacks.settermprop = [](VTermProp prop, VTermValue* val, void* user) {
    return PtyProgram::onProp(prop, val, user);
  };
  vterm_screen_set_callbacks(screen_, &gCallbacks, this);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);

  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows_);
  ws.ws_col = static_cast<unsigned short>(cols_);
  pid_ = forkpty(&master_, nullptr, nullptr, &ws);
  if (pid_ < 0) throw std::runtime_error("forkpty failed");
  if (pid_ == 0) {
    if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    // Set after the defaults, so an extra entry can override them. putenv keeps the pointer it
    // gets, hence the copy.
    for (const auto& e : options.extraEnv) putenv(strdup(e.c_str()));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(KUVO2_BINARY));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(KUVO2_BINARY, argv.data());
    // _exit, not exit: the forked child must not run the test process's exit handlers or flush its
    // copied buffers.
    _exit(127);
  }
  // pump reads until nothing is left; on a blocking descriptor its last read would hang.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyProgram::~PtyProgram() {
  // Once status_ is set the child has been reaped, and its pid may belong to another process.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    int st = 0;
    waitpid(pid_, &st, 0);
  }
  if (master_ >= 0) close(master_);
  if (vt_) vterm_free(vt_);
}

void PtyProgram::send(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    // When the terminal takes no more input, read the program's output, so that it is not stuck
    // writing and can get to its input.
    if (n > 0) done += static_cast<std::size_t>(n);
    else pump(0.01);
  }
}

void PtyProgram::pump(double seconds) {
  pollfd pfd{master_, POLLIN, 0};
  if (poll(&pfd, 1, static_cast<int>(seconds * 1000)) <= 0) return;
  char buf[8192];
  for (;;) {
    ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) break;
    output_.append(buf, static_cast<std::size_t>(n));
    vterm_input_write(vt_, buf, static_cast<std::size_t>(n));
  }
  vterm_screen_flush_damage(screen_);
}

bool PtyProgram::waitUntil(const std::function<bool()>& done, double seconds) {
  double end = now() + seconds;
  while (!done()) {
    if (now() >= end) return false;
    pump(0.02);
    if (!status_) {
      int st = 0;
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        // Takes in the last output before the status becomes visible to the caller.
        pump(0.05);
        // Exit code 1 gives 1; death by SIGKILL gives -9.
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
      }
    }
  }
  return true;
}

void PtyProgram::settle(double quiet) {
  double end = now() + 10.0;
  std::size_t seen = output_.size();
  double lastChange = now();
  while (now() < end) {
    pump(0.02);
    if (output_.size() != seen) {
      seen = output_.size();
      lastChange = now();
    } else if (now() - lastChange >= quiet) {
      return;
    }
  }
}

bool PtyProgram::waitForText(std::string_view utf8, double seconds) {
  return waitUntil([&] { return screenText().find(utf8) != std::string::npos; }, seconds);
}

std::optional<int> PtyProgram::waitExit(double seconds) {
  waitUntil([&] { return status_.has_value(); }, seconds);
  return status_;
}

void PtyProgram::kill(int sig) { ::kill(pid_, sig); }

void PtyProgram::resize(int rows, int cols) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  // The screen that reads the program's output takes the new size first,
  // as a terminal does before the program hears of it.
  vterm_set_size(vt_, rows, cols);
  rows_ = rows;
  cols_ = cols;
  ioctl(master_, TIOCSWINSZ, &ws);
  ::kill(pid_, SIGWINCH);
}

char32_t PtyProgram::charAt(int r, int c) const {
  VTermScreenCell cell;
  vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
  return cell.chars[0] ? cell.chars[0] : U' ';
}

std::uint8_t PtyProgram::attrAt(int r, int c) const {
  VTermScreenCell cell;
  vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
  int fg = VTERM_COLOR_IS_INDEXED(&cell.fg) ? cgaOf(cell.fg.indexed.idx) : 7;
  int bg = VTERM_COLOR_IS_INDEXED(&cell.bg) ? cgaOf(cell.bg.indexed.idx) : 0;
  // Swapped after the defaults are filled in, so a reversed cell in default colours reads 0x70.
  // Bright white on red is 15 + 16 * 4 = 0x4F.
  if (cell.attrs.reverse) std::swap(fg, bg);
  return static_cast<std::uint8_t>(fg + 16 * (bg & 7) + ((bg & 8) ? 128 : 0));
}

std::string PtyProgram::row(int r) const {
  std::string out;
  // One character per column, but offsets in the string are bytes: a box-drawing character takes
  // three.
  for (int c = 0; c < cols_; ++c) codepage::cp437::appendUtf8(out, charAt(r, c));
  return out;
}

std::string PtyProgram::screenText() const {
  std::string out;
  for (int r = 0; r < rows_; ++r) out += row(r) + "\n";
  return out;
}

}  // namespace kuvo::testing
