// The index engine on 2,000,000 records with a 30-byte text key, warm page
// cache. Each figure is printed next to its target.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "big_table.h"
#include "platform/ntx/ntx_build.h"
#include "platform/ntx/ntx_order.h"
#include "platform/dbf/table.h"

namespace {

using namespace kuvo::table;
constexpr std::uint32_t kRecords = 2000000;
// The key of the index at indexPath(). ensureIndex does not compare it with an index already on
// disk, so after a change here the old .ntx has to be deleted by hand.
const char* kExpression = "LEFT(NAME, 30)";

// The first call may write the whole table, which takes long, so it has to come before any timed
// loop; later calls return the stored path.
const std::string& tablePath() {
  static const std::string path = kuvo::bench::bigTablePath(kRecords);
  return path;
}

// grid_bench.cpp spells out the same name to open this index, so the two must change together.
std::string indexPath() { return tablePath() + ".name30.ntx"; }

// Looks only at whether the file exists, so an index left by an earlier run is used as it is.
void ensureIndex() {
  struct stat st{};
  if (::stat(indexPath().c_str(), &st) == 0) return;
  auto t = Table::open(tablePath());
  createNtxIndex(*t, kExpression, indexPath(), false);
}

// Opens a fresh table with the index as its order. It does not create the index: ensureIndex must
// have run, as main sees to.
std::unique_ptr<Table> indexed() {
  auto t = Table::open(tablePath());
  t->setOrder(openNtxIndex(*t, indexPath()));
  return t;
}

// Builds the index of `table` in a child process, so that the peak memory
// measured is the build's own.
void createMeasured(benchmark::State& state, const std::string& table, const char* targets) {
  // A name of its own keeps the build away from the shared index that the other benchmarks open.
  std::string target = table + ".create.ntx";
  double peakMegabytes = 0;
  for (auto _ : state) {
    // The child leaves through _exit on both paths, so it never returns into the benchmark loop
    // and does not run the parent's exit handlers or flush its copied stdio buffers. An exception
    // becomes exit status 1, the only word of it that reaches the parent.
    const pid_t child = ::fork();
    if (child == 0) {
      try {
        auto t = Table::open(table);
        createNtxIndex(*t, kExpression, target, false);
        ::_exit(0);
      } catch (...) {
        ::_exit(1);
      }
    }
    int status = 0;
    // wait4 fills this in for that one child. Linux gives ru_maxrss in kilobytes, so 81920 becomes
    // 80.0 MB.
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    // A child ended by a signal has no exit status, so WIFEXITED is asked first.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("the index build failed");
    peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
  }
  std::filesystem::remove(target);
  char label[120];
  std::snprintf(label, sizeof label, "peak memory %.1f MB; %s", peakMegabytes, targets);
  state.SetLabel(label);
}

void BM_Create(benchmark::State& state) {
  createMeasured(state, tablePath(), "targets < 2 s, < 80 MB (a 64 MB sort budget)");
}
// The work happens in a child process, whose CPU time is not in this process's own figure; real
// time covers the wait for it.
BENCHMARK(BM_Create)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// 20,000,000 keys (a 3 GB table, made on first use): the same peak memory.
// Only with KUVO2_BENCH_20M=1 set.
void BM_Create20M(benchmark::State& state) {
  // Only the presence of the variable counts, not its value. The test comes before bigTablePath,
  // so without the variable the 3 GB file (20,000,000 rows of 150 bytes) is not written.
  if (std::getenv("KUVO2_BENCH_20M") == nullptr) {
    state.SkipWithError("set KUVO2_BENCH_20M=1 to build the 3 GB table and index it");
    for (auto _ : state) {
    }
    return;
  }
  createMeasured(state, kuvo::bench::bigTablePath(20000000), "target < 80 MB, as at 2M keys");
}
BENCHMARK(BM_Create20M)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_OpenTopBottom(benchmark::State& state) {
  for (auto _ : state) {
    // Opened anew in every round, so the figure includes opening both files; BM_GoTopGoBottom
    // opens once and times the two moves alone.
    auto t = indexed();
    t->goTop();
    t->goBottom();
    benchmark::DoNotOptimize(t->recno());
  }
  state.SetLabel("open + top + bottom; target < 0.3 ms (0.1 each)");
}
BENCHMARK(BM_OpenTopBottom)->Unit(benchmark::kMicrosecond);

// The look for a stale index that kuvo2 makes at the start and after any
// change made elsewhere: a few seeks whatever the table's size.
void BM_StaleIndexLook(benchmark::State& state) {
  auto t = indexed();
  for (auto _ : state) {
    t->setOrder(openNtxIndex(*t, indexPath()));  // a first look: nothing known of the index yet
    benchmark::DoNotOptimize(t->checkIndexesCurrent().size());
  }
  state.SetLabel("open of the index + stale look on 2M records; against open + top + bottom above");
}
BENCHMARK(BM_StaleIndexLook)->Unit(benchmark::kMicrosecond);

void BM_GoTopGoBottom(benchmark::State& state) {
  auto t = indexed();
  for (auto _ : state) {
    t->goTop();
    t->goBottom();
  }
  state.SetLabel("target < 0.2 ms");
}
BENCHMARK(BM_GoTopGoBottom)->Unit(benchmark::kMicrosecond);

void BM_FullWalk(benchmark::State& state) {
  auto t = indexed();
  std::uint64_t steps = 0;
  for (auto _ : state) {
    // One iteration makes one step per record, so the target of 2 us per skip means under 4,000 ms
    // for the 2,000,000 records.
    for (t->goTop(); !t->eof(); t->skip(1)) ++steps;
  }
  state.counters["skips"] = static_cast<double>(steps);
  state.SetLabel("skip +1 over all records; target < 2 us per skip");
}
BENCHMARK(BM_FullWalk)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_KeyChange(benchmark::State& state) {
  auto t = indexed();
  // A new seed every run, so that every store really changes its key.
  std::mt19937 rng(static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  int n = 0;
  for (auto _ : state) {
    // Record numbers start at 1, hence the + 1: the range is 1 to 2,000,000.
    t->goTo(static_cast<std::uint32_t>(rng() % kRecords) + 1);
    // The key takes the first 30 characters of NAME. The longest text here, such as "BENCH
    // 4294967295 1999", has 21, so the random number and the counter both fall inside the key. The
    // old names are not put back.
    std::string name = "BENCH " + std::to_string(rng()) + " " + std::to_string(n);
    t->storeField(1, Value::text(name));
    ++n;
  }
  state.SetLabel("store into the key field (delete + insert, no fsync); target < 0.1 ms");
}
BENCHMARK(BM_KeyChange)->Unit(benchmark::kMicrosecond)->Iterations(2000);

void BM_LocateIndexOrder(benchmark::State& state) {
  auto t = indexed();
  const Value wanted = Value::text("ZZZ NOT THERE");
  // Field 2 is CITY, which holds one of seven city names, so nothing matches and the search has to
  // go through every record. That is why the rate below may count kRecords per iteration.
  for (auto _ : state) benchmark::DoNotOptimize(t->locate([&](Table& tb) { return tb.fieldMatches(2, wanted); }));
  state.counters["records_per_s"] = benchmark::Counter(static_cast<double>(kRecords), benchmark::Counter::kIsIterationInvariantRate);
  state.SetLabel("target >= 1,000,000 records/s");
}
BENCHMARK(BM_LocateIndexOrder)->Unit(benchmark::kMillisecond)->Iterations(1);

// Searches as the browse makes them (Table::locateField), in index order,
// each stated as a multiple of the same search in natural order and of a
// natural-order scan of the whole table (a search that finds nothing).
constexpr int kNameField = 1, kCodeField = 3;

// Returns the shortest of the runs, the one least disturbed by other work on the machine. The
// start value of 1e9 seconds only has to exceed any real run.
double secondsOf(const std::function<void()>& run, int times = 3) {
  double best = 1e9;
  for (int i = 0; i < times; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// No order is set on this table, so the search goes by record number. Opening it is left out of
// the time.
double naturalSearchSeconds(int field, const Value& wanted) {
  auto t = Table::open(tablePath());
  return secondsOf([&] { benchmark::DoNotOptimize(t->locateField(field, wanted)); });
}

// CODE values are a C followed by a number, so this text is never found and the scan reads to the
// end. It is measured once and kept for all search benchmarks.
double naturalFullScanSeconds() {
  static const double seconds = naturalSearchSeconds(kCodeField, Value::text("NOT THERE"));
  return seconds;
}

// Both natural-order figures are taken outside the timed loop. They are the best of three runs,
// while the ratios use the last iteration's single run: 0.3 s against a full scan of 0.1 s prints
// as 3.00x.
void searchInIndexOrder(benchmark::State& state, int field, const Value& wanted, const char* what) {
  auto t = indexed();
  const double natural = naturalSearchSeconds(field, wanted);
  double seconds = 0;
  bool found = false;
  for (auto _ : state) {
    seconds = secondsOf([&] { found = t->locateField(field, wanted); }, 1);
    // Reports the time measured around the search itself; it takes effect because the callers are
    // registered with UseManualTime.
    state.SetIterationTime(seconds);
  }
  char label[200];
  std::snprintf(label, sizeof label, "%s (%s): %.2fx the natural-order search, %.2fx a natural full scan (%.1f ms)",
                what, found ? "found" : "none", seconds / natural, seconds / naturalFullScanSeconds(),
                naturalFullScanSeconds() * 1000);
  state.SetLabel(label);
}

void BM_SearchKeyColumn(benchmark::State& state) {
  searchInIndexOrder(state, kNameField, Value::text("NAME 999"), "key column, a seek; target < 0.5x and < 1 ms");
}
BENCHMARK(BM_SearchKeyColumn)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

void BM_SearchKeyColumnNoMatch(benchmark::State& state) {
  searchInIndexOrder(state, kNameField, Value::text("ZZZ NOT THERE"), "key column, a seek; target < 1 ms");
}
BENCHMARK(BM_SearchKeyColumnNoMatch)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

void BM_SearchOtherColumn(benchmark::State& state) {
  // "C99990" is on every 99,991st record: about 20 of 2,000,000.
  searchInIndexOrder(state, kCodeField, Value::text("C99990"), "other column, scan then walk; target < 3x a full scan");
}
BENCHMARK(BM_SearchOtherColumn)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_SearchOtherColumnNoMatch(benchmark::State& state) {
  searchInIndexOrder(state, kCodeField, Value::text("NOT THERE"), "other column, no match; target < 3x");
}
BENCHMARK(BM_SearchOtherColumnNoMatch)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The natural-order copy runs first; the index-order copy states its time
// as a multiple of it.
double naturalCopySeconds = 0;

// Times the copy alone; opening the table and removing the target stay with the callers.
double timedCopy(Table& t, const std::string& target) {
  auto start = std::chrono::steady_clock::now();
  t.copyTo(target, {.durable = false});
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_CopyNaturalOrder(benchmark::State& state) {
  auto t = Table::open(tablePath());
  std::string target = tablePath() + ".nat.bak";
  for (auto _ : state) naturalCopySeconds = timedCopy(*t, target);
  std::filesystem::remove(target);
}
BENCHMARK(BM_CopyNaturalOrder)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CopyIndexOrder(benchmark::State& state) {
  auto t = indexed();
  std::string target = tablePath() + ".idx.bak";
  double seconds = 0;
  for (auto _ : state) seconds = timedCopy(*t, target);
  std::filesystem::remove(target);
  char label[96];
  // Zero means that the natural-order copy has not run in this process, for example because a
  // filter left it out; dividing by it would give no usable ratio.
  if (naturalCopySeconds > 0)
    std::snprintf(label, sizeof label, "%.2fx the natural-order copy; target within 4x", seconds / naturalCopySeconds);
  else
    std::snprintf(label, sizeof label, "run BM_CopyNaturalOrder too for the ratio; target within 4x");
  state.SetLabel(label);
}
BENCHMARK(BM_CopyIndexOrder)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

// Takes the place of BENCHMARK_MAIN so that the table and index exist before any benchmark starts.
// Otherwise the first one to need them would fail to open the index or include the making of it.
// The first run on a machine is therefore slow before it prints any result.
int main(int argc, char** argv) {
  ensureIndex();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
