/*
 * Shows the console's cell buffer on a terminal through wide-character ncurses. The constructor
 * starts the terminal and finds out its colours; present() then compares the buffer with a copy of
 * the cells last drawn and redraws those that differ, defining colour pairs as they are first
 * needed. Once shutdown() clears the active flag, presenting, tones and size changes do nothing.
 */
#include "curses_display.h"

#include <sys/ioctl.h>

// Must stand before the curses header, which declares wide-character calls such as setcchar() only
// when this is set.
#define NCURSES_WIDECHAR 1
#include <curses.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "platform/codepage/code_pages.h"
#include "platform/codepage/cp437.h"

namespace kuvo::console {
namespace {

// CGA colour order (black, blue, green, cyan, red, magenta, brown, white)
// to curses colour numbers.
constexpr short kCgaToCurses[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Cursor shapes as DECSCUSR codes: hidden is handled by curs_set.
const char* shapeSequence(int shape) {
  switch (shape) {
    case 1: return "\x1b[4 q";  // steady underline: the normal cursor
    case 2: return "\x1b[6 q";  // steady bar: insert mode
    case 3: return "\x1b[2 q";  // steady block
    default: return "";
  }
}

}  // namespace

CursesDisplay::CursesDisplay(FILE* out, FILE* in, const char* termName) : out_(out) {
  screen_ = newterm(termName, out, in);
  if (!screen_) throw std::runtime_error("cannot start the terminal (is TERM set?)");
  set_term(screen_);
  active_ = true;
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  if (has_colors()) {
    start_color();
    colour_ = true;
    // The highest id pairFor() gives is 1 + 15 + 16 * 15 = 256; with pair 0, which it never gives
    // out, that takes 257 pairs.
    sixteen_ = COLORS >= 16 && COLOR_PAIRS >= 257;
  }
  pairReady_.assign(257, false);
}

CursesDisplay::~CursesDisplay() {
  shutdown();
  if (screen_) delscreen(screen_);
}

void CursesDisplay::shutdown() {
  if (!active_) return;
  // Cleared first, so the destructor's call returns at once after an explicit shutdown().
  active_ = false;
  fputs("\x1b[0 q", out_);
  curs_set(1);
  endwin();
  fflush(out_);
}

int CursesDisplay::rows() const { return LINES; }
int CursesDisplay::cols() const { return COLS; }

short CursesDisplay::pairFor(int fg, int bg) {
  // White on blue (7, 1) is pair 24 with sixteen colours and pair 16 with eight, where the
  // brightness bits are dropped.
  int id = sixteen_ ? 1 + fg + 16 * bg : 1 + (fg & 7) + 8 * (bg & 7);
  if (!pairReady_[id]) {
    short cf = static_cast<short>(kCgaToCurses[fg & 7] + (sixteen_ && (fg & 8) ? 8 : 0));
    short cb = static_cast<short>(kCgaToCurses[bg & 7] + (sixteen_ && (bg & 8) ? 8 : 0));
    init_pair(static_cast<short>(id), cf, cb);
    pairReady_[id] = true;
  }
  return static_cast<short>(id);
}

void CursesDisplay::drawCell(int row, int col, const Cell& cell, bool blink) {
  int fg = cell.attr & 0x0F;
  int bg = (cell.attr >> 4) & 0x07;
  attr_t attrs = A_NORMAL;
  // Attribute 0x97 has background 1 and blinks; with blinking off the background becomes 9, bright
  // blue.
  if (cell.attr & 0x80) {
    if (blink) attrs |= A_BLINK;
    else bg |= 8;
  }
  short pair = 0;
  if (colour_) {
    if (!sixteen_ && (fg & 8)) attrs |= A_BOLD;
    pair = pairFor(fg, bg);
  } else {
    if (fg & 8) attrs |= A_BOLD;
    // Without colours, black text on a coloured background, such as 0x70, is shown in reverse so
    // that it still stands out.
    if ((bg & 7) != 0 && (fg & 7) == 0) attrs |= A_REVERSE;
  }
  wchar_t glyph[2] = {static_cast<wchar_t>(codepage::toUnicode(cell.page, cell.ch)), L'\0'};
  cchar_t cc;
  setcchar(&cc, glyph, attrs, pair, nullptr);
  mvadd_wch(row, col, &cc);
}

bool CursesDisplay::resized(int& rows, int& cols) {
  if (!active_) return false;
  winsize ws{};
  if (ioctl(fileno(out_), TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
  resize_term(ws.ws_row, ws.ws_col);
  // Everything is sent again: the terminal may have lost what it showed.
  clearok(curscr, TRUE);
  // Forgetting the shown size makes the next present() draw every cell that fits.
  shownRows_ = shownCols_ = 0;
  rows = ws.ws_row;
  cols = ws.ws_col;
  return true;
}

void CursesDisplay::present(const ScreenBuffer& screen, const CursorState& cursor, bool blink) {
  if (!active_) return;
  // Buffer and terminal may differ in size, so only the area they share is drawn.
  int rows = std::min(screen.rows(), LINES);
  int cols = std::min(screen.cols(), COLS);
  bool full = shownRows_ != screen.rows() || shownCols_ != screen.cols() || blink != lastBlink_;
  if (full) {
    shown_.assign(static_cast<std::size_t>(screen.rows()) * screen.cols(), Cell{0, 0});
    shownRows_ = screen.rows();
    shownCols_ = screen.cols();
    lastBlink_ = blink;
  }
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const Cell& cell = screen.at(r, c);
      // The copy is laid out by the buffer's width, not by the terminal's.
      Cell& was = shown_[r * shownCols_ + c];
      if (full || !(was == cell)) {
        drawCell(r, c, cell, blink);
        was = cell;
      }
    }
  if (cursor.shape == 0) {
    curs_set(0);
  } else {
    curs_set(1);
    // The console's cursor may rest one past the last column, where curses cannot put it.
    move(std::min(cursor.row, rows - 1), std::min(cursor.col, cols - 1));
  }
  refresh();
  if (cursor.shape != lastShape_) {
    // Curses does not track this sequence, so it goes straight to the stream, and lastShape_ keeps
    // it from being repeated on each present().
    fputs(shapeSequence(cursor.shape), out_);
    lastShape_ = cursor.shape;
  }
  fflush(out_);
}

void CursesDisplay::tone(int, double) {
  if (active_) beep();
}

}  // namespace kuvo::console
