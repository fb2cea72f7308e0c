// Runs the real kuvo2 binary in a pseudo-terminal and reads its screen
// through libvterm: characters, colours (as attribute bytes), the cursor,
// the alternate screen and bells.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace kuvo::testing {

class PtyProgram {
 public:
  struct Options {
    int rows = 25;
    int cols = 80;
    std::string workDir;                   // empty: the test's own
    std::vector<std::string> extraEnv;     // "NAME=value"
  };

  PtyProgram(const std::vector<std::string>& args, Options options);
  explicit PtyProgram(const std::vector<std::string>& args) : PtyProgram(args, Options{}) {}
  ~PtyProgram();
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  void send(std::string_view bytes);
  // Reads output until `done` holds or `seconds` pass; returns `done()`.
  bool waitUntil(const std::function<bool()>& done, double seconds = 10.0);
  bool waitForText(std::string_view utf8, double seconds = 10.0);
  // Reads output until none has come for `quiet` seconds (at most 10 s).
  void settle(double quiet = 0.2);
  // Waits for the program to end; its exit status, or the negated signal.
  std::optional<int> waitExit(double seconds = 10.0);
  void kill(int sig);
  // Changes the pseudo-terminal's size (the program gets SIGWINCH).
  void resize(int rows, int cols);

  std::string row(int r) const;        // UTF-8 text of a screen row
  std::string screenText() const;      // all rows, newline separated
  char32_t charAt(int r, int c) const;
  std::uint8_t attrAt(int r, int c) const;  // foreground + 16 * background (+8 bright fg, +128 bright bg)
  bool altScreen() const { return altScreen_; }
  bool cursorVisible() const { return cursorVisible_; }
  int bells() const { return bells_; }
  const std::string& output() const { return output_; }
  int rows() const { return rows_; }
  int cols() const { return cols_; }

 private:
  void pump(double seconds);
  static int onBell(void* user);
  static int onProp(int prop, void* val, void* user);

  int rows_, cols_;
  int master_ = -1;
  pid_t pid_ = -1;
  std::optional<int> status_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::string output_;
  bool altScreen_ = false;
  bool cursorVisible_ = true;
  int bells_ = 0;
};

}  // namespace kuvo::testing
