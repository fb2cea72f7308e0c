// The table engine on a table of 2,000,000 records of 150 bytes (300 MB),
// warm page cache. Each figure is printed next to its target.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "big_table.h"
#include "platform/files/db_file.h"
#include "platform/dbf/table.h"

namespace {

using namespace kuvo::table;
constexpr std::uint32_t kRecords = 2000000;

// The path is worked out on the first call and kept. main makes that call before any benchmark
// runs, so preparing the table falls in no measurement.
const std::string& bigTable() {
  static const std::string path = kuvo::bench::bigTablePath(kRecords);
  return path;
}

void BM_OpenAndFirst25(benchmark::State& state) {
  for (auto _ : state) {
    // Opening sits inside the timed loop, so every iteration pays for the open as well as for the
    // 25 records.
    auto t = Table::open(bigTable());
    for (int i = 0; i < 25 && !t->eof(); ++i) {
      benchmark::DoNotOptimize(t->fieldValue(1));
      t->skip(1);
    }
  }
  state.SetLabel("target < 5 ms, independent of the table size");
}
BENCHMARK(BM_OpenAndFirst25)->Unit(benchmark::kMicrosecond);

void BM_BottomThenBack20(benchmark::State& state) {
  // Opened once, outside the loop: the time covers the jump to the end and the twenty steps back,
  // not the open.
  auto t = Table::open(bigTable());
  for (auto _ : state) {
    t->goBottom();
    for (int i = 0; i < 20; ++i) t->skip(-1);
  }
  state.SetLabel("target < 1 ms");
}
BENCHMARK(BM_BottomThenBack20)->Unit(benchmark::kMicrosecond);

void BM_LocateNoMatch(benchmark::State& state) {
  auto t = Table::open(bigTable());
  // The figure relies on no record holding this text, because the byte count below credits each
  // iteration with the whole table: 2,000,000 x 150 = 300 MB.
  const Value wanted = Value::text("ZZZ NOT THERE");
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    bool found = t->locate([&](Table& tb) { return tb.fieldMatches(2, wanted); });
    benchmark::DoNotOptimize(found);
    bytes += static_cast<std::uint64_t>(kRecords) * t->header().recordLength;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.SetLabel("target >= 1 GB/s and within 3x of PlainLoop");
}
BENCHMARK(BM_LocateNoMatch)->Unit(benchmark::kMillisecond);

// The reference: a plain loop over the file in large blocks comparing the
// same field bytes.
void BM_PlainLoop(benchmark::State& state) {
  DbFile file(kuvo::system::systemEnvironment(), bigTable(), DbFile::Mode::kReadOnly);
  // The layout is written out by hand and must match the generated table: a 32-byte header, seven
  // 32-byte field descriptors and 2 closing bytes put the first record at 258.
  const std::size_t recLen = 150, headerLen = 32 + 7 * 32 + 2, fieldOffset = 41;
  // A whole number of records, 1,048,500 bytes, so that no record is split between two blocks.
  std::string block(recLen * 6990, '\0');
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    std::uint64_t found = 0;
    for (std::uint64_t pos = headerLen; pos < headerLen + kRecords * recLen;) {
      std::size_t n = file.readAt(pos, block.data(), block.size());
      // A short read is cut back to whole records, so pos stays on a record boundary. The last
      // block holds 860 records (2,000,000 - 286 x 6990), and any byte after them is dropped here.
      n -= n % recLen;
      // Less than one record left would never move pos, so the loop has to end here.
      if (n == 0) break;
      for (std::size_t k = 0; k < n; k += recLen)
        if (std::memcmp(block.data() + k + fieldOffset, "ZZZ NOT THERE", 13) == 0) ++found;
      pos += n;
    }
    benchmark::DoNotOptimize(found);
    bytes += static_cast<std::uint64_t>(kRecords) * recLen;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.SetLabel("reference for LocateNoMatch");
}
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond);

void BM_CopyNatural(benchmark::State& state) {
  auto t = Table::open(bigTable());
  std::string target = bigTable() + ".bak";
  for (auto _ : state) t->copyTo(target, {.durable = false});
  std::filesystem::remove(target);
  state.SetLabel("target within 2x of CpReference");
}
BENCHMARK(BM_CopyNatural)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CpReference(benchmark::State& state) {
  std::string target = bigTable() + ".cp";
  std::string command = "cp '" + bigTable() + "' '" + target + "'";
  // The time includes starting the shell and cp, not just the copying.
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
  }
  std::filesystem::remove(target);
  state.SetLabel("cp of the same file");
}
BENCHMARK(BM_CpReference)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  bigTable();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  rusage usage{};
  // Linux gives ru_maxrss in kilobytes, hence the division by 1024. The peak covers everything
  // this process ran, but not the cp child.
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak resident size: %.1f MB (target < 64 MB whatever the table size)\n",
              static_cast<double>(usage.ru_maxrss) / 1024.0);
  benchmark::Shutdown();
  return 0;
}
