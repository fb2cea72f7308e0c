// The dBASE index part on its own, 2,000,000 entries: an .mdx with a
// 30-byte text tag and a BCD number tag, and an .ndx of the text key (keys
// made in order, so the figures are the format's, not a sort's): building,
// the whole walk, the first screen (top and 20 steps), seeks by text and
// by number, and one key change written under its journal.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "platform/cdx/change_journal.h"
#include "platform/mdx/dbase_key.h"
#include "platform/mdx/index_file.h"
#include "platform/mdx/index_writer.h"
#include "platform/mdx/tag_cursor.h"
#include "platform/mdx/tag_editor.h"

namespace {

using namespace kuvo::table;
using namespace kuvo::table::mdx;
constexpr std::uint32_t kEntries = 2000000;
constexpr std::uint16_t kKeyLength = 30;

// Entry i's key: a name-like prefix and the number, blank-padded; in order.
std::string keyOf(std::uint32_t i) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "CLIENT %08u", i * 3);
  return characterKey(buf, kKeyLength);
}
// Entry i's amount: from -1,000,000.00 up, in cents.
std::string amountOf(std::uint32_t i) { return bcdKeyOf((static_cast<double>(i) - 1000000.0) / 100.0 * 101.0); }

std::string benchPath(const char* extension) {
  return (std::filesystem::temp_directory_path() / (std::string("kuvo2-bench-2m.") + extension)).string();
}

std::vector<TagDefinition> definitions() {
  TagDefinition name;
  name.name = "NAME";
  name.keyExpression = "LEFT(NAME, 30)";
  name.keyLength = kKeyLength;
  name.entries = [](const TagDefinition::Emit& emit) {
    for (std::uint32_t i = 0; i < kEntries; ++i) emit(keyOf(i), i + 1);
  };
  TagDefinition amount;
  amount.name = "AMOUNT";
  amount.keyExpression = "AMOUNT";
  amount.type = 'N';
  amount.field = true;
  amount.entries = [](const TagDefinition::Emit& emit) {
    for (std::uint32_t i = 0; i < kEntries; ++i) emit(amountOf(i), i + 1);
  };
  return {name, amount};
}

void ensureIndexes() {
  if (!std::filesystem::exists(benchPath("mdx")))
    writeMdxFile(kuvo::system::systemEnvironment(), benchPath("mdx"), "BENCH", definitions());
}

void BM_BuildMdx2MTwoTags(benchmark::State& state) {
  const std::string path = benchPath("build.mdx");
  for (auto _ : state) writeMdxFile(kuvo::system::systemEnvironment(), path, "BENCH", definitions());
  state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  std::filesystem::remove(path);
}
BENCHMARK(BM_BuildMdx2MTwoTags)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BuildNdx2M(benchmark::State& state) {
  const std::string path = benchPath("build.ndx");
  for (auto _ : state) writeNdxFile(kuvo::system::systemEnvironment(), path, definitions()[0]);
  state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  std::filesystem::remove(path);
}
BENCHMARK(BM_BuildNdx2M)->Unit(benchmark::kMillisecond)->Iterations(1);

void walk(benchmark::State& state, std::size_t tag) {
  ensureIndexes();
  for (auto _ : state) {
    auto file = IndexFile::open(benchPath("mdx"), kuvo::system::systemEnvironment());
    std::uint64_t n = 0;
    TagCursor(*file, file->tags()[tag]).walk([&](const std::string&, std::uint32_t) { return ++n > 0; });
    if (n != kEntries) state.SkipWithError("the walk missed entries");
  }
}
void BM_Walk2MText(benchmark::State& state) { walk(state, 0); }
void BM_Walk2MBcd(benchmark::State& state) { walk(state, 1); }
BENCHMARK(BM_Walk2MText)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Walk2MBcd)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FirstScreen(benchmark::State& state) {
  ensureIndexes();
  for (auto _ : state) {
    auto file = IndexFile::open(benchPath("mdx"), kuvo::system::systemEnvironment());
    TagCursor cursor(*file, file->tags()[0]);
    cursor.top();
    for (int i = 0; i < 20; ++i) cursor.next();
    benchmark::DoNotOptimize(cursor.recno());
  }
}
BENCHMARK(BM_FirstScreen)->Unit(benchmark::kMicrosecond);

void seek(benchmark::State& state, std::size_t tag) {
  ensureIndexes();
  auto file = IndexFile::open(benchPath("mdx"), kuvo::system::systemEnvironment());
  TagCursor cursor(*file, file->tags()[tag]);
  std::mt19937 rng(5);
  for (auto _ : state) {
    const std::uint32_t i = static_cast<std::uint32_t>(rng() % kEntries);
    if (!cursor.seekEntry(tag == 0 ? keyOf(i) : amountOf(i), i + 1)) state.SkipWithError("a seek missed");
  }
}
void BM_SeekText(benchmark::State& state) { seek(state, 0); }
void BM_SeekBcd(benchmark::State& state) { seek(state, 1); }
BENCHMARK(BM_SeekText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SeekBcd)->Unit(benchmark::kMicrosecond);

// A record's key changes: its entry leaves one place and joins another,
// in one change set, journal and flushes included.
void BM_KeyChange(benchmark::State& state) {
  ensureIndexes();
  std::mt19937 rng(9);
  const std::string path = benchPath("mdx");
  for (auto _ : state) {
    auto file = IndexFile::open(path, kuvo::system::systemEnvironment(), DbFile::Mode::kReadWrite);
    TagEditor editor(*file, 0);
    const std::uint32_t i = static_cast<std::uint32_t>(rng() % kEntries);
    std::string moved = keyOf(static_cast<std::uint32_t>(rng() % kEntries));
    moved[kKeyLength - 1] = 'X';  // between two existing keys
    editor.remove(keyOf(i), i + 1);
    editor.insert(moved, i + 1);
    cdx::applyChange(file->file(), editor.changes());
    // and back, so that every round starts from the same tree
    file->reload();
    TagEditor back(*file, 0);
    back.remove(moved, i + 1);
    back.insert(keyOf(i), i + 1);
    cdx::applyChange(file->file(), back.changes());
  }
  state.counters["changes"] = benchmark::Counter(2.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_KeyChange)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
