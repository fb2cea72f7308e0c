// Building an index within a memory budget: keys that do not fit are
// sorted in runs on temporary files and merged, and the index comes out
// byte for byte as the one sorted in memory; a failure leaves the old
// index and no run file behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "platform/dbf/create_table.h"
#include "platform/files/errors.h"
#include "platform/ntx/ntx_build.h"
#include "platform/ntx/ntx_check.h"
#include "platform/dbf/table.h"
#include "support/table_files.h"
#include "support/test_environment.h"

namespace kuvo::table {
namespace {

// Names with many repeats, so that equal keys cross the runs' borders.
std::unique_ptr<Table> manyKeys(testing::ScratchDir& dir, testing::TestEnvironment& env, int records) {
  const std::string path = dir.path("k.dbf");
  createTable(path, {{"NAME", 'C', 12}, {"N", 'N', 7, 1}});
  auto t = Table::open(path, env);
  std::mt19937 rng(7);
  for (int i = 0; i < records; ++i) {
    t->appendBlank();
    t->storeField(1, Value::text("k" + std::to_string(rng() % 97)));
    t->storeField(2, Value::number(static_cast<double>(static_cast<int>(rng() % 2001) - 1000) / 10));
  }
  return t;
}

bool noTemporaryFile(const testing::ScratchDir& dir) {
  for (const auto& e : std::filesystem::directory_iterator(dir.dir()))
    if (e.path().filename().string().rfind(".kuvo2-", 0) == 0) return false;
  return true;
}

TEST(NtxBuild, KeysSortedInRunsGiveTheSameIndexAsKeysSortedInMemory) {
  testing::ScratchDir dir;
  testing::TestEnvironment env;
  env.skipFlushes();
  auto t = manyKeys(dir, env, 3000);
  for (const char* key : {"NAME", "N", "NAME + STR(N, 7, 1)"}) {
    for (bool unique : {false, true}) {
      SCOPED_TRACE(std::string(key) + (unique ? " unique" : ""));
      const std::size_t inMemory = createNtxIndex(*t, key, dir.path("m.ntx"), unique);
      // A budget of a few kilobytes: dozens of runs of about a hundred keys.
      const std::size_t inRuns = createNtxIndex(*t, key, dir.path("r.ntx"), unique, 4096);
      EXPECT_EQ(inRuns, inMemory);
      EXPECT_TRUE(testing::readFile(dir.path("r.ntx")) == testing::readFile(dir.path("m.ntx"))) << "the files differ";
      EXPECT_TRUE(checkNtxIndex(*t, dir.path("r.ntx")).ok());
      EXPECT_TRUE(noTemporaryFile(dir));
    }
  }
  EXPECT_GT(env.calls(testing::TestEnvironment::Op::kTemporary), 20) << "the small budget made runs";
}

TEST(NtxBuild, AFailedWriteOfARunLeavesTheOldIndexAndNoRunFile) {
  testing::ScratchDir dir;
  testing::TestEnvironment env;
  env.skipFlushes();
  auto t = manyKeys(dir, env, 2000);
  createNtxIndex(*t, "NAME", dir.path("k.ntx"), false);
  const std::string before = testing::readFile(dir.path("k.ntx"));
  // The first run, a later run, the new index's pages.
  for (int n : {1, 4, 9}) {
    env.failNth(testing::TestEnvironment::Op::kWrite, n);
    ASSERT_THROW(createNtxIndex(*t, "N", dir.path("k.ntx"), false, 4096), IoError) << n;
    env.heal();
    EXPECT_TRUE(testing::readFile(dir.path("k.ntx")) == before) << "write " << n << " changed the old index";
    EXPECT_TRUE(noTemporaryFile(dir)) << n;
  }
}

}  // namespace
}  // namespace kuvo::table
