// What the terminal receives: bytes sent for a full repaint and for moving
// a highlight over one row, measured through the real curses display
// writing into a file instead of a terminal.
#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdio>
#include <memory>

#include "platform/console/console.h"
#include "platform/console/curses_display.h"
#include "support/console_doubles.h"

namespace {

using namespace kuvo::console;
using kuvo::testing::ManualClock;
using kuvo::testing::ScriptedKeyboard;

struct Rig {
  Rig() {
    std::setlocale(LC_ALL, "C.UTF-8");
    out = std::tmpfile();
    in = std::fopen("/dev/null", "r");
    display = std::make_unique<CursesDisplay>(out, in, "xterm-256color");
    con = std::make_unique<Console>(25, 80, *display, keyboard, clock);
  }
  // The console was built on the display and the display on the two files, so they are taken down
  // in the reverse order.
  ~Rig() {
    con.reset();
    display.reset();
    std::fclose(out);
    std::fclose(in);
  }
  // The file starts empty, so its position after the flush is the running total of bytes; callers
  // subtract two readings to get the cost of one step.
  long sent() {
    std::fflush(out);
    return std::ftell(out);
  }
  // Must stay declared before keyboard, whose initializer takes it: members are built in
  // declaration order.
  ManualClock clock;
  ScriptedKeyboard keyboard{clock};
  FILE* out;
  FILE* in;
  std::unique_ptr<CursesDisplay> display;
  std::unique_ptr<Console> con;
};

void paintScreen(Console& con, char ch, const char* colour) {
  con.beginUpdate();
  for (int r = 0; r < 25; ++r) con.writeAt(r, 0, std::string(80, ch), colour);
  con.endUpdate();
}

void BM_FullRepaint(benchmark::State& state) {
  Rig rig;
  long bytes = 0;
  int n = 0;
  bool flip = false;
  for (auto _ : state) {
    long before = rig.sent();
    // Character and colour both switch each round, so every cell differs from the frame before.
    // Curses sends only differences, so repeating one frame would measure next to nothing.
    paintScreen(*rig.con, flip ? '\xB0' : '\xB1', flip ? "N/BG" : "W+/B");
    bytes += rig.sent() - before;
    flip = !flip;
    ++n;
  }
  state.counters["bytes_per_repaint"] = static_cast<double>(bytes) / n;
}
BENCHMARK(BM_FullRepaint);

void BM_OneRowHighlight(benchmark::State& state) {
  Rig rig;
  paintScreen(*rig.con, ' ', "B/W");
  for (int r = 2; r < 22; ++r) rig.con->writeAt(r, 5, "Record text of some width  | 123.45 | 16-12-26", "B/W");
  long bytes = 0;
  int n = 0;
  int row = 2;
  for (auto _ : state) {
    long before = rig.sent();
    rig.con->beginUpdate();
    // These 27 characters equal the start of the text already on the row, so a move changes
    // colours only: the old row back to B/W, the next one to B/BG.
    rig.con->writeAt(row, 5, "Record text of some width  ", "B/W");
    // Cycles through the 20 filled rows, 2 to 21; after 21 comes 2.
    int next = row == 21 ? 2 : row + 1;
    rig.con->writeAt(next, 5, "Record text of some width  ", "B/BG");
    rig.con->endUpdate();
    bytes += rig.sent() - before;
    row = next;
    ++n;
  }
  state.counters["bytes_per_move"] = static_cast<double>(bytes) / n;
}
BENCHMARK(BM_OneRowHighlight);

}  // namespace

BENCHMARK_MAIN();
