// What the real program's browse shows, read off its pseudo-terminal: the
// current cell (the highlighted one) and its column, whether a field is
// being edited, and waits for each of them, so that a test's step waits
// for the result it expects instead of for a quiet moment.
#pragma once

#include <string>

#include "e2e/pty_program.h"

namespace kuvo::testing {

// The bytes an xterm sends for the keys the tests press.
inline constexpr const char* kDown = "\x1b[B";
inline constexpr const char* kUp = "\x1b[A";
inline constexpr const char* kRight = "\x1b[C";
inline constexpr const char* kLeft = "\x1b[D";
inline constexpr const char* kEnd = "\x1b[F";
inline constexpr const char* kCtrlPgDn = "\x1b[6;5~";
inline constexpr const char* kCtrlPgUp = "\x1b[5;5~";
inline constexpr const char* kF1 = "\x1bOP";

// The grid's rows and columns on the 80x25 screen.
constexpr int kFirstGridRow = 4, kLastGridRow = 21, kGridLeft = 5, kGridRight = 73;

struct CurrentCell {
  int row = -1;        // -1: no cell is highlighted
  int col = -1;
  int width = 0;
  std::string heading;  // the column's heading, blanks cut
  std::string text;     // the cell as shown, blanks cut
};

// The highlighted cell (blue on cyan, or blue on red for a negative number).
CurrentCell currentCell(const PtyProgram& p);
// Characters [from, to) of a screen row, as UTF-8.
std::string screenSpan(const PtyProgram& p, int row, int from, int to);

// Waits until the browse shows its grid with a current cell and its key
// line: the program then waits for a key.
bool waitForBrowse(PtyProgram& p, double seconds = 10.0);
// Sends `keys` and waits until the current cell is in the column headed
// `heading`.
bool moveToColumn(PtyProgram& p, const char* keys, const std::string& heading);
// Sends `keys` and waits until a field is being edited (the cursor shows)
// or, with `editing` false, until the edit has ended.
bool sendAndWaitForEdit(PtyProgram& p, const char* keys, bool editing);
// Sends `keys` and waits for `bells` more tones.
bool sendAndWaitForBells(PtyProgram& p, const char* keys, int bells);
// Sends `keys` and waits until the screen shows `utf8` (or, with
// `shown` false, no longer shows it).
bool sendAndWaitForText(PtyProgram& p, const char* keys, const std::string& utf8, bool shown = true);

}  // namespace kuvo::testing
