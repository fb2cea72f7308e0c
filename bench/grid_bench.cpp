// One Down at the bottom row of the browse (a scroll) and the redraw that
// follows, over a 2,000,000-record table, with the real curses display
// writing into a file: microseconds per key and bytes sent per scroll.
// Both must not grow with the table: only the new row is read.
#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdio>

#include "big_table.h"
#include "browse/construction.h"
#include "browse/skipper.h"
#include "platform/console/console.h"
#include "platform/console/curses_display.h"
#include "support/console_doubles.h"
#include "platform/ntx/ntx_order.h"

namespace {

using namespace kuvo;

void scroll(benchmark::State& state, bool indexed) {
  std::setlocale(LC_ALL, "C.UTF-8");
  const std::string path = bench::bigTablePath(2000000);
  auto t = table::Table::open(path);
  if (indexed) t->setOrder(table::openNtxIndex(*t, path + ".name30.ntx"));
  FILE* out = std::tmpfile();
  FILE* in = std::fopen("/dev/null", "r");
  testing::ManualClock clock;
  testing::ScriptedKeyboard keys(clock);
  {
    console::CursesDisplay display(out, in, "xterm-256color");
    console::Console con(25, 80, display, keys, clock);
    Settings settings;
    reader::ReaderSettings reader;
    Env env{con, settings};
    Context ctx{env, *t, reader};
    auto b = MyBrowseGrid(ctx, 2, 5, 21, 73);
    ForceStable(*b);
    for (int i = 1; i < b->rowCount(); ++i) b->down();
    ForceStable(*b);
    std::fflush(out);
    long before = std::ftell(out);
    long scrolls = 0;
    for (auto _ : state) {
      b->down();  // at the bottom row: a scroll
      ForceStable(*b);
      ++scrolls;
    }
    std::fflush(out);
    state.counters["bytes_per_scroll"] = static_cast<double>(std::ftell(out) - before) / static_cast<double>(scrolls);
  }
  std::fclose(out);
  std::fclose(in);
  state.SetLabel("per key: target O(rows shown), independent of the table");
}

void BM_ScrollNatural(benchmark::State& state) { scroll(state, false); }
void BM_ScrollIndexed(benchmark::State& state) { scroll(state, true); }
BENCHMARK(BM_ScrollNatural)->Unit(benchmark::kMicrosecond)->Iterations(5000);
BENCHMARK(BM_ScrollIndexed)->Unit(benchmark::kMicrosecond)->Iterations(5000);

}  // namespace

BENCHMARK_MAIN();
