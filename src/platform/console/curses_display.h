// The terminal display on ncursesw. The console's cell buffer stays the
// truth: each present() hands curses only the cells that differ from what
// was last presented, and curses sends the terminal only what changed.
// 16 foreground and 16 background colours where the terminal has them;
// on an 8-colour terminal a bright foreground is shown bold and a bright
// background as its plain colour.
#pragma once

#include <cstdio>
#include <vector>

#include "display.h"

typedef struct screen SCREEN;

namespace kuvo::console {

class CursesDisplay final : public Display {
 public:
  // Starts curses on the given streams (the terminal, or any file for
  // measuring what would be sent). `termName` null means $TERM.
  CursesDisplay(FILE* out, FILE* in, const char* termName = nullptr);
  ~CursesDisplay() override;
  CursesDisplay(const CursesDisplay&) = delete;
  CursesDisplay& operator=(const CursesDisplay&) = delete;

  void present(const ScreenBuffer& screen, const CursorState& cursor, bool blink) override;
  void tone(int frequency, double seconds) override;
  bool isColour() const override { return colour_; }
  bool resized(int& rows, int& cols) override;

  int rows() const;
  int cols() const;
  // Ends curses: leaves the alternate screen and restores the terminal modes.
  void shutdown();

 private:
  void drawCell(int row, int col, const Cell& cell, bool blink);
  short pairFor(int fg, int bg);

  FILE* out_;
  SCREEN* screen_ = nullptr;
  bool colour_ = false;
  bool sixteen_ = false;
  bool active_ = false;
  int lastShape_ = -1;
  bool lastBlink_ = true;
  std::vector<Cell> shown_;
  int shownRows_ = 0, shownCols_ = 0;
  std::vector<bool> pairReady_;
};

}  // namespace kuvo::console
