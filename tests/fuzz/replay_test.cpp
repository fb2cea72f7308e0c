// Replays every saved fuzz input (the seeds and whatever a fuzzing run
// found and kept) through its target, so CI keeps what fuzzing gained.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fuzz/targets.h"

namespace kuvo::fuzz {
namespace {

namespace fs = std::filesystem;
using Target = int (*)(const std::uint8_t*, std::size_t);

std::size_t replay(const char* name, Target target) {
  std::size_t count = 0;
  fs::path dir = fs::path(KUVO2_SOURCE_DIR) / "tests/fuzz/corpus" / name;
  if (!fs::exists(dir)) return 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    target(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    ++count;
  }
  return count;
}

TEST(FuzzReplay, EveryTargetOverItsCorpus) {
  struct {
    const char* name;
    Target target;
  } targets[] = {{"table", tableReader},   {"memo", memoReader},         {"index", indexReader},
                 {"cdx", cdxReader},          {"mdx", mdxReader},
                 {"expression", expression}, {"keys", keyDecoder},      {"colour", colourString}};
  for (const auto& t : targets) EXPECT_GT(replay(t.name, t.target), 0u) << t.name << " has no corpus";
}

}  // namespace
}  // namespace kuvo::fuzz
