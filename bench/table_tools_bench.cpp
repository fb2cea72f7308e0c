// The table tools and several indexes on 2,000,000 records, each figure
// beside the one it is held to, measured side by side in one run:
//   - export to CSV against dbview's dump of the same table (dbview -b -t);
//   - pack of a table with 10% of its records deleted, one index rebuilt,
//     against a backup copy plus one index build;
//   - a key change followed by three indexes against one followed by one.
// Warm page cache; the programs run as a user runs them, output to
// /dev/null.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "big_table.h"
#include "platform/dbf/table.h"
#include "platform/ntx/ntx_build.h"
#include "platform/ntx/ntx_order.h"
#include "table_tools/table_pack.h"

namespace {

using namespace kuvo::table;
namespace fs = std::filesystem;
constexpr std::uint32_t kRecords = 2000000;

const std::string& tablePath() {
  static const std::string path = kuvo::bench::bigTablePath(kRecords);
  return path;
}

// Seconds of each measured thing, for the comparisons printed at the end.
std::map<std::string, double>& seconds() {
  static std::map<std::string, double> all;
  return all;
}

double timed(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void runShell(const std::string& command) {
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
}

// ---- export against dbview

void BM_ExportCsv(benchmark::State& state) {
  runShell("cat " + tablePath() + " > /dev/null");  // warm
  for (auto _ : state) {
    const double s = timed([] { runShell(std::string(KUVO2_TABLE_TOOL) + " export " + tablePath() + " > /dev/null"); });
    state.SetIterationTime(s);
    seconds()["export"] = s;
  }
  state.SetLabel("kuvo2-table export, CSV");
}
BENCHMARK(BM_ExportCsv)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_DbviewDump(benchmark::State& state) {
  if (std::system("command -v dbview > /dev/null") != 0) {
    state.SkipWithError("dbview is not installed");
    return;
  }
  for (auto _ : state) {
    const double s = timed([] { runShell("dbview -b -t " + tablePath() + " > /dev/null"); });
    state.SetIterationTime(s);
    seconds()["dbview"] = s;
  }
  char label[128];
  std::snprintf(label, sizeof label, "dbview -b -t; export is %.1fx faster (target >= 3x)",
                seconds()["dbview"] / seconds()["export"]);
  state.SetLabel(label);
}
BENCHMARK(BM_DbviewDump)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// ---- pack against a backup plus one index build

const char* kNameKey = "LEFT(NAME, 30)";

// A copy of the big table with every tenth record deleted.
std::string tableWithDeleted() {
  const std::string path = tablePath() + ".pack.dbf";
  fs::copy_file(tablePath(), path, fs::copy_options::overwrite_existing);
  auto t = Table::open(path);
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  const DbfHeader& h = t->header();
  for (std::uint32_t r = 1; r <= kRecords; r += 10) {
    std::fseek(f, static_cast<long>(h.recordOffset(r)), SEEK_SET);
    std::fputc('*', f);
  }
  std::fclose(f);
  createNtxIndex(*t, kNameKey, path + ".ntx", false);
  return path;
}

void BM_BackupAndIndexBuild(benchmark::State& state) {
  for (auto _ : state) {
    const double s = timed([] {
      auto t = Table::open(tablePath());
      t->copyTo(tablePath() + ".bak");
      createNtxIndex(*t, kNameKey, tablePath() + ".bak.ntx", false);
    });
    state.SetIterationTime(s);
    seconds()["backup"] = s;
  }
  fs::remove(tablePath() + ".bak");
  fs::remove(tablePath() + ".bak.ntx");
  state.SetLabel("copy of the table + one index build");
}
BENCHMARK(BM_BackupAndIndexBuild)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_Pack(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path = tableWithDeleted();
    state.ResumeTiming();
    const double s = timed([&] { kuvo::tools::packTable(kuvo::system::systemEnvironment(), path, {path + ".ntx"}); });
    state.SetIterationTime(s);
    seconds()["pack"] = s;
    fs::remove(path);
    fs::remove(path + ".ntx");
  }
  char label[128];
  std::snprintf(label, sizeof label, "10%% deleted, one index; %.2fx the backup + build (target <= 1.5x)",
                seconds()["pack"] / seconds()["backup"]);
  state.SetLabel(label);
}
BENCHMARK(BM_Pack)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// ---- a key change with one index and with three

const char* kKeys[] = {"LEFT(NAME, 30)", "LEFT(CITY, 10) + LEFT(NAME, 20)", "CODE + LEFT(NAME, 10)"};

std::string keyIndex(int k) {
  const std::string path = tablePath() + ".key" + std::to_string(k) + ".ntx";
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    auto t = Table::open(tablePath());
    createNtxIndex(*t, kKeys[k], path, false);
  }
  return path;
}

// Changes the name of records spread over the table: each change moves
// the record in every index open.
void keyChanges(benchmark::State& state, int indexes) {
  auto t = Table::open(tablePath());
  t->setOrder(openNtxIndex(*t, keyIndex(0)));
  for (int k = 1; k < indexes; ++k) t->keepIndex(openNtxIndex(*t, keyIndex(k)));
  std::uint32_t recno = 1;
  int flip = 0;
  // The same number of changes untimed first: the pages they reach are in
  // the page cache for both runs alike.
  for (int i = 0; i < 2000; ++i) {
    recno = recno * 7919 % kRecords + 1;
    t->goTo(recno);
    t->storeField(1, Value::text((flip++ % 2 ? "BENCH A " : "BENCH B ") + std::to_string(recno)));
  }
  recno = 1;
  for (auto _ : state) {
    recno = recno * 7919 % kRecords + 1;
    t->goTo(recno);
    t->storeField(1, Value::text((flip++ % 2 ? "BENCH A " : "BENCH B ") + std::to_string(recno)));
  }
  t->unlockRecord();
}

void BM_KeyChangeOneIndex(benchmark::State& state) {
  const auto start = std::chrono::steady_clock::now();
  keyChanges(state, 1);
  seconds()["one"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                     static_cast<double>(state.iterations());
  state.SetLabel("store into the key field, one index");
}
BENCHMARK(BM_KeyChangeOneIndex)->Unit(benchmark::kMicrosecond)->Iterations(2000);

void BM_KeyChangeThreeIndexes(benchmark::State& state) {
  const auto start = std::chrono::steady_clock::now();
  keyChanges(state, 3);
  const double each = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                      static_cast<double>(state.iterations());
  char label[128];
  std::snprintf(label, sizeof label, "the same with three indexes moved; %.2fx one index (target <= 3x)",
                each / seconds()["one"]);
  state.SetLabel(label);
}
BENCHMARK(BM_KeyChangeThreeIndexes)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();
