// The FoxPro index part on its own, 2,000,000 entries of a 30-byte text key
// in one .cdx tag (keys made in order, so the figures are the format's,
// not a sort's): building the tag, the whole walk, the first screen (top
// and 20 steps), seeks, and one key change written under its journal.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "platform/cdx/change_journal.h"
#include "platform/cdx/index_file.h"
#include "platform/cdx/index_writer.h"
#include "platform/cdx/tag_cursor.h"
#include "platform/cdx/tag_editor.h"

namespace {

using namespace kuvo::table;
using namespace kuvo::table::cdx;
constexpr std::uint32_t kEntries = 2000000;
constexpr std::uint16_t kKeyLength = 30;

// Entry i's key: a name-like prefix and the number, blank-padded; in order.
std::string keyOf(std::uint32_t i) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "CLIENT %08u", i * 3);
  std::string k(buf);
  k.resize(kKeyLength, ' ');
  return k;
}

std::string benchPath() {
  static const std::string path = (std::filesystem::temp_directory_path() / "kuvo2-bench-2m.cdx").string();
  return path;
}

TagDefinition definition() {
  TagDefinition s;
  s.name = "NAME";
  s.keyExpression = "LEFT(NAME, 30)";
  s.keyLength = kKeyLength;
  s.entries = [](const TagDefinition::Emit& emit) {
    for (std::uint32_t i = 0; i < kEntries; ++i) emit(keyOf(i), i + 1);
  };
  return s;
}

void ensureIndex() {
  if (!std::filesystem::exists(benchPath()))
    writeIndexFile(kuvo::system::systemEnvironment(), benchPath(), FileKind::kCompound, {definition()});
}

void BM_Build2M(benchmark::State& state) {
  const std::string path = benchPath() + ".build";
  for (auto _ : state) writeIndexFile(kuvo::system::systemEnvironment(), path, FileKind::kCompound, {definition()});
  state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  std::filesystem::remove(path);
}
BENCHMARK(BM_Build2M)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Walk2M(benchmark::State& state) {
  ensureIndex();
  for (auto _ : state) {
    auto file = IndexFile::open(benchPath(), kuvo::system::systemEnvironment());
    std::uint64_t n = 0;
    TagCursor(*file, file->tags()[0]).walk([&](const std::string&, std::uint32_t) { return ++n > 0; });
    if (n != kEntries) state.SkipWithError("the walk missed entries");
  }
}
BENCHMARK(BM_Walk2M)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FirstScreen(benchmark::State& state) {
  ensureIndex();
  for (auto _ : state) {
    auto file = IndexFile::open(benchPath(), kuvo::system::systemEnvironment());
    TagCursor cursor(*file, file->tags()[0]);
    cursor.top();
    for (int i = 0; i < 20; ++i) cursor.next();
    benchmark::DoNotOptimize(cursor.recno());
  }
}
BENCHMARK(BM_FirstScreen)->Unit(benchmark::kMicrosecond);

void BM_Seek(benchmark::State& state) {
  ensureIndex();
  auto file = IndexFile::open(benchPath(), kuvo::system::systemEnvironment());
  TagCursor cursor(*file, file->tags()[0]);
  std::mt19937 rng(5);
  for (auto _ : state) {
    const std::uint32_t i = static_cast<std::uint32_t>(rng() % kEntries);
    if (!cursor.seekEntry(keyOf(i), i + 1)) state.SkipWithError("a seek missed");
  }
}
BENCHMARK(BM_Seek)->Unit(benchmark::kMicrosecond);

// A record's key changes: its entry leaves one place and joins another,
// in one change set, journal and flushes included.
void BM_KeyChange(benchmark::State& state) {
  ensureIndex();
  std::mt19937 rng(9);
  for (auto _ : state) {
    auto file = IndexFile::open(benchPath(), kuvo::system::systemEnvironment(), DbFile::Mode::kReadWrite);
    TagEditor editor(*file, 0);
    const std::uint32_t i = static_cast<std::uint32_t>(rng() % kEntries);
    std::string moved = keyOf(static_cast<std::uint32_t>(rng() % kEntries));
    moved[kKeyLength - 1] = 'X';  // between two existing keys
    editor.remove(keyOf(i), i + 1);
    editor.insert(moved, i + 1);
    applyChange(file->file(), editor.changes());
    // and back, so that every round starts from the same tree
    file->reload();
    TagEditor back(*file, 0);
    back.remove(moved, i + 1);
    back.insert(keyOf(i), i + 1);
    applyChange(file->file(), back.changes());
  }
  state.counters["changes"] = benchmark::Counter(2.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_KeyChange)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
