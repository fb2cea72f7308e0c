/*
 * Moves through small tables in record order and checks where each step lands and what can be read
 * there. A helper fills a fresh table with predictable names and quantities, so a record's
 * contents tell its number. The end position is one past the last record, and reads there give
 * blank values. The tests also cover a second handle changing the same file, searches by
 * condition, and expressions worked out on the current record.
 */
#include <gtest/gtest.h>

#include "platform/dbf/create_table.h"
#include "platform/dbf/table.h"
#include "support/table_files.h"

namespace kuvo::table {
namespace {

// Record i holds the name "R" plus i and the quantity i * 1.5, while WHEN and OK stay blank. QTY
// is six wide with two decimals, so 666 records (999.00) is the most that fits. Callers declare
// the directory before the table, so the table is closed before its folder goes.
std::unique_ptr<Table> numbered(testing::ScratchDir& dir, int records) {
  std::string path = dir.path("n.dbf");
  createTable(path, {{"NAME", 'C', 10}, {"QTY", 'N', 6, 2}, {"WHEN", 'D', 8}, {"OK", 'L', 1}});
  auto t = Table::open(path);
  for (int i = 1; i <= records; ++i) {
    t->appendBlank();
    t->storeField(1, Value::text("R" + std::to_string(i)));
    t->storeField(2, Value::number(i * 1.5));
  }
  return t;
}

// Standing on record 1 is not enough for bof(): it turns true after a skip tries to go above it,
// and the next forward skip clears it.
TEST(Navigation, TopBottomAndSkips) {
  testing::ScratchDir dir;
  auto t = numbered(dir, 3);
  t->goTop();
  EXPECT_EQ(t->recno(), 1u);
  EXPECT_FALSE(t->eof());
  EXPECT_FALSE(t->bof());
  t->skip(-1);  // before the first record: stays there, beginning of table
  EXPECT_EQ(t->recno(), 1u);
  EXPECT_TRUE(t->bof());
  t->skip(1);
  EXPECT_EQ(t->recno(), 2u);
  EXPECT_FALSE(t->bof());
  t->goBottom();
  EXPECT_EQ(t->recno(), 3u);
  t->skip(1);  // past the last: the end position
  EXPECT_TRUE(t->eof());
  EXPECT_EQ(t->recno(), 4u);
  EXPECT_EQ(t->fieldValue(1).asText(), std::string(10, ' '));
  EXPECT_EQ(t->fieldValue(2).asNumber(), 0.0);
  EXPECT_EQ(t->fieldValue(3).asDate(), 0);
  EXPECT_FALSE(t->fieldValue(4).asLogical());
  EXPECT_EQ(t->fieldValue(3).typeLetter(), 'D');
  t->skip(1);  // stays at the end
  EXPECT_EQ(t->recno(), 4u);
  t->skip(-1);  // from the end back onto the last record
  EXPECT_EQ(t->recno(), 3u);
  EXPECT_FALSE(t->eof());
  t->skip(-5);
  EXPECT_EQ(t->recno(), 1u);
  EXPECT_TRUE(t->bof());
}

// With no records, both ends are true at once, and recno() is 1, the count plus one.
TEST(Navigation, EmptyTable) {
  testing::ScratchDir dir;
  auto t = numbered(dir, 0);
  t->goTop();
  EXPECT_TRUE(t->eof());
  EXPECT_TRUE(t->bof());
  EXPECT_EQ(t->recno(), 1u);
  EXPECT_EQ(t->recordCount(), 0u);
  t->skip(-1);
  EXPECT_TRUE(t->bof());
  EXPECT_EQ(t->recno(), 1u);
  t->goBottom();
  EXPECT_TRUE(t->eof());
  EXPECT_EQ(t->fieldValue(2).typeLetter(), 'N');
}

TEST(Navigation, SkipZeroAndCountSeeAnotherProgramsChanges) {
  testing::ScratchDir dir;
  auto t = numbered(dir, 2);
  auto other = Table::open(dir.path("n.dbf"));
  t->goTo(2);
  other->goTo(2);
  other->storeField(1, Value::text("CHANGED"));
  EXPECT_EQ(t->fieldValue(1).asText(), "R2        ");  // the record as read
  t->skip(0);
  EXPECT_EQ(t->fieldValue(1).asText(), "CHANGED   ");
  other->appendBlank();
  // The count follows the other handle's append at once, without moving this one.
  EXPECT_EQ(t->recordCount(), 3u);
  t->goBottom();
  EXPECT_EQ(t->recno(), 3u);
}

// A text matches as a prefix, so "R3" would also fit R30 to R39; record 3 wins because it comes
// first. A failed search leaves the table at the end, record 51 of 50.
TEST(Navigation, LocateFromTheTop) {
  testing::ScratchDir dir;
  auto t = numbered(dir, 50);
  t->goBottom();
  auto byName = [](const char* prefix) {
    return [prefix](Table& tb) { return tb.fieldMatches(1, Value::text(prefix)); };
  };
  EXPECT_TRUE(t->locate(byName("R3")));
  EXPECT_EQ(t->recno(), 3u);
  EXPECT_EQ(t->fieldValue(2).asNumber(), 4.5);
  EXPECT_TRUE(t->locate(byName("R3")));  // always from the top
  EXPECT_EQ(t->recno(), 3u);
  EXPECT_TRUE(t->locate(byName("")));  // the empty text matches everything
  EXPECT_EQ(t->recno(), 1u);
  EXPECT_FALSE(t->locate(byName("X")));
  EXPECT_TRUE(t->eof());
  EXPECT_EQ(t->recno(), 51u);
  EXPECT_TRUE(t->locate([](Table& tb) { return tb.fieldMatches(2, Value::number(75.0)); }));
  EXPECT_EQ(t->recno(), 50u);
  t->skip(-1);  // positions normally after a located record
  EXPECT_EQ(t->recno(), 49u);
}

TEST(Navigation, EvaluateExpressionOnTheCurrentRecord) {
  testing::ScratchDir dir;
  auto t = numbered(dir, 3);
  t->goTo(2);
  EXPECT_EQ(t->evaluate("NAME").asText(), "R2        ");
  // Field names ignore case. STR gives 3 as "  3.00", six characters wide, hence the two blanks
  // after R2.
  EXPECT_EQ(t->evaluate("UPPER(TRIM(name)) + STR(QTY, 6, 2)").asText(), "R2  3.00");
  EXPECT_EQ(t->indexKey(), "");
}

}  // namespace
}  // namespace kuvo::table
