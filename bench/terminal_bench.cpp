// The real program in a pseudo-terminal on a 2,000,000-record table, with
// and without an index: the time from start to the first complete screen
// (target < 50 ms), from a key press to the completed redraw (target
// < 10 ms), averaged over scrolling key presses, and from Enter in the
// search prompt to the found record on screen, on the key column and on
// another column.
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>

#include "big_table.h"
#include "e2e/pty_program.h"
#include "platform/ntx/ntx_build.h"
#include "platform/dbf/table.h"

namespace {

using kuvo::testing::PtyProgram;
using Clock = std::chrono::steady_clock;

double ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// The record number on a screen row of the grid.
long recnoAt(const PtyProgram& p, int row) {
  std::string text;
  for (int c = 5; c < 12; ++c) text += static_cast<char>(p.charAt(row, c) < 128 ? p.charAt(row, c) : ' ');
  try {
    return std::stol(text);
  } catch (...) {
    return -1;
  }
}

void measure(const std::string& label, const std::vector<std::string>& args, const std::string& dir) {
  auto start = Clock::now();
  PtyProgram p(args, {.rows = 25, .cols = 80, .workDir = dir});
  // Complete: the last data row shows a record and the first cell is highlighted.
  p.waitUntil([&] { return recnoAt(p, 21) > 0 && p.attrAt(4, 15) == 0x31; }, 30.0);
  auto shown = Clock::now();
  const int presses = 60;
  double total = 0, worst = 0;
  for (int i = 0; i < presses; ++i) {
    long before = recnoAt(p, 21);
    int rowBefore = -1;
    for (int r = 4; r <= 21; ++r)
      if (p.attrAt(r, 15) == 0x31) rowBefore = r;
    auto t0 = Clock::now();
    p.send("\x1b[B");
    p.waitUntil([&] {
      int row = -1;
      for (int r = 4; r <= 21; ++r)
        if (p.attrAt(r, 15) == 0x31) row = r;
      return (row != rowBefore && row > 0) || (row == 21 && recnoAt(p, 21) != before);
    }, 5.0);
    double t = ms(t0, Clock::now());
    p.settle(0.03);  // idle again, so that each press is timed on its own redraw
    if (std::getenv("KUVO2_BENCH_TRACE")) std::printf("  press %d: %.2f ms (row %d)\n", i, t, rowBefore);
    total += t;
    worst = std::max(worst, t);
  }
  std::printf("%-24s first complete screen %7.1f ms (target < 50)   key to redraw %5.2f ms average, %5.2f worst (target < 10)\n",
              label.c_str(), ms(start, shown), total / presses, worst);
  // Searches: ALT+letter opens the prompt with that letter; the rest is
  // typed; the time runs from Enter until the prompt is gone and a cell is
  // highlighted again.
  auto search = [&](const char* column, const char* alt, const char* rest) {
    p.send(alt);
    p.waitUntil([&] { return p.row(23).find("Buscar:") != std::string::npos; }, 5.0);
    p.send(rest);
    p.settle(0.05);
    auto t0 = Clock::now();
    p.send("\r");
    p.waitUntil([&] {
      if (p.row(23).find("Buscar:") != std::string::npos) return false;
      for (int r = 4; r <= 21; ++r)
        for (int c = 5; c < 74; ++c)
          if (p.attrAt(r, c) == 0x31) return true;
      return false;
    }, 30.0);
    std::printf("%-24s search on %-6s %8.1f ms\n", label.c_str(), column, ms(t0, Clock::now()));
    p.settle(0.05);
  };
  search("NAME", "\x1bn", "AME 999");  // the first column
  p.send("\x1b[C\x1b[C");  // CODE
  p.settle(0.05);
  search("CODE", "\x1b" "c", "99990");
  p.send("\x1b");
  p.waitExit();
}

}  // namespace

int main() {
  const std::string table = kuvo::bench::bigTablePath(2000000);
  const std::filesystem::path dir = std::filesystem::path(table).parent_path();
  const std::string index = table + ".name30.ntx";
  if (!std::filesystem::exists(index)) {
    auto t = kuvo::table::Table::open(table);
    kuvo::table::createNtxIndex(*t, "LEFT(NAME, 30)", index, false);
  }
  measure("natural order", {table}, dir.string());
  measure("index order", {table, index}, dir.string());
  return 0;
}
