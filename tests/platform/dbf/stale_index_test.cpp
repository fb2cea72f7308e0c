// A stale index is never silent: records another program appended while
// keeping only another index are found by the table's cheap look (where
// the missing run begins, how long it is), key changes and appends are
// refused while reading goes on, and a rebuilt index is current again.
#include <gtest/gtest.h>

#include "platform/dbf/create_table.h"
#include "platform/dbf/table.h"
#include "platform/files/errors.h"
#include "platform/ntx/ntx_build.h"
#include "platform/ntx/ntx_order.h"
#include "support/table_files.h"

namespace kuvo::table {
namespace {

struct StaleScene {
  testing::ScratchDir dir;
  std::string table = dir.path("S.DBF"), kept = dir.path("S.NTX"), stale = dir.path("S2.NTX");
  explicit StaleScene(bool unique = false, int before = 201, int after = 645) {
    createTable(table, {{"NAME", 'C', 10}, {"CITY", 'C', 10}});
    {
      auto t = Table::open(table);
      for (int i = 0; i < before; ++i) add(*t, i);
      createNtxIndex(*t, "NAME", kept, false);
      createNtxIndex(*t, "CITY", stale, unique);
    }
    // Another program keeps only S.NTX.
    auto t = Table::open(table);
    openTableIndexes(*t, "", {kept});
    for (int i = before; i < before + after; ++i) add(*t, i);
  }
  static void add(Table& t, int i) {
    t.appendBlank();
    t.storeField(1, Value::text("N" + std::to_string(i)));
    t.storeField(2, Value::text("C" + std::to_string(i % 50)));
    t.unlockRecord();
  }
};

TEST(StaleIndex, RecordsAppendedElsewhereAreFoundAndChangesOfKeysRefused) {
  StaleScene s;
  auto t = Table::open(s.table);
  openTableIndexes(*t, s.stale, {s.kept});
  const std::vector<StaleIndex> stale = t->checkIndexesCurrent();
  ASSERT_EQ(stale.size(), 1u);
  EXPECT_EQ(stale[0].path, s.stale);
  EXPECT_EQ(stale[0].firstMissing, 202u);
  EXPECT_EQ(stale[0].missingAtEnd, 645u);
  EXPECT_NE(staleIndexMessage(*t, stale[0]).find("kuvo2-index reindex " + s.table + " " + s.stale), std::string::npos);
  // Reading in its order stays allowed; a field of no key is stored.
  t->goTop();
  EXPECT_FALSE(t->eof());
  t->storeField(1, Value::text("RENAMED"));  // NAME: S.NTX follows, S2.NTX has no such key
  t->unlockRecord();
  EXPECT_THROW(t->storeField(2, Value::text("ELSEWHERE")), StoreRefused);
  t->unlockRecord();
  EXPECT_THROW(t->appendBlank(), StoreRefused);
  EXPECT_EQ(t->recordCount(), 846u);
}

TEST(StaleIndex, ACurrentIndexIsNotStaleAndARebuiltOneIsCurrentAgain) {
  struct Case {
    const char* what;
    bool unique;
    int after;
  } cases[] = {{"nothing appended elsewhere", false, 0},
               {"a unique index lists only the first record of a key", true, 0}};
  for (const Case& c : cases) {
    StaleScene s(c.unique, 201, c.after);
    auto t = Table::open(s.table);
    openTableIndexes(*t, s.stale, {s.kept});
    EXPECT_TRUE(t->checkIndexesCurrent().empty()) << c.what;
  }
  StaleScene s(false, 10, 5);
  {
    auto t = Table::open(s.table);
    createNtxIndex(*t, "CITY", s.stale, false);
  }
  auto t = Table::open(s.table);
  openTableIndexes(*t, s.stale, {s.kept});
  EXPECT_TRUE(t->checkIndexesCurrent().empty());
  t->appendBlank();  // allowed again
}

TEST(StaleIndex, RecordsAppendedElsewhereAfterTheLookAreFoundAtTheNext) {
  StaleScene s(false, 50, 0);
  auto t = Table::open(s.table);
  openTableIndexes(*t, s.stale, {s.kept});
  ASSERT_TRUE(t->checkIndexesCurrent().empty());
  {
    // The other program again, then one that keeps both (the last record
    // is listed, the ones before it are not).
    auto other = Table::open(s.table);
    openTableIndexes(*other, "", {s.kept});
    for (int i = 50; i < 120; ++i) StaleScene::add(*other, i);
    auto both = Table::open(s.table);
    openTableIndexes(*both, s.stale, {s.kept});
    StaleScene::add(*both, 120);
  }
  const std::vector<StaleIndex> stale = t->checkIndexesCurrent();
  ASSERT_EQ(stale.size(), 1u);
  EXPECT_EQ(stale[0].firstMissing, 51u);
  EXPECT_EQ(stale[0].missingAtEnd, 0u);
}

}  // namespace
}  // namespace kuvo::table
