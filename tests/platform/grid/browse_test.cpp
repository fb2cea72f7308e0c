// The browse grid as the program builds it, on the in-memory console.
#include "platform/grid/browse.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/browse_fixture.h"
#include "support/screen_capture.h"

namespace kuvo {
namespace {

using testing::BrowseFixture;

std::vector<BrowseFixture::Row> people() {
  return {{"Anna", 12.5, 19800102}, {"Bernat", -3.25, 0}, {"Carme", 0, 20301231}, {"Dolors", 1000, 19500615}};
}

// Characters [from, from + count) of a screen row, as UTF-8.
std::string cut(const BrowseFixture& f, int row, int from, int count) {
  return testing::ScreenShot::of(f.term.con).text(row, from, count);
}

TEST(BrowseGrid, LayoutHeadingsAndCells) {
  BrowseFixture f(people());
  f.build();
  ForceStable(*f.b);
  EXPECT_EQ(cut(f, 2, 5, 42), "  Rec # │ NAME       │ AMOUNT   │ BORN    ");
  EXPECT_EQ(cut(f, 3, 5, 42), "════════╤════════════╤══════════╤═════════");
  EXPECT_EQ(cut(f, 4, 5, 42), "      1 │ Anna       │    12.50 │ 02-01-80");
  EXPECT_EQ(cut(f, 5, 5, 42), "      2 │ Bernat     │    -3.25 │   -  -  ");
  EXPECT_EQ(cut(f, 6, 5, 42), "      3 │ Carme      │     0.00 │ 31-12-30");
  EXPECT_EQ(cut(f, 7, 5, 42), "      4 │ Dolors     │  1000.00 │ 15-06-50");
  EXPECT_EQ(cut(f, 8, 5, 42), "        │            │          │         ");
  EXPECT_EQ(f.b->colCount(), 4);
  EXPECT_EQ(f.b->freeze(), 1);
}

TEST(BrowseGrid, MemoCellsAreMarkedOnlyOnRowsWithARecord) {
  BrowseFixture f(people(), 25, true);
  f.build();
  ForceStable(*f.b);
  EXPECT_EQ(cut(f, 2, 5, 51), "  Rec # │ NAME       │ AMOUNT   │ BORN     │ NOTE  ");
  EXPECT_EQ(cut(f, 4, 48, 8), "│ <MEMO>");
  EXPECT_EQ(cut(f, 5, 48, 8), "│ <memo>") << "an empty memo says so";
  EXPECT_EQ(cut(f, 6, 48, 8), "│ <MEMO>");
  EXPECT_EQ(cut(f, 7, 48, 8), "│ <memo>");
  EXPECT_EQ(cut(f, 8, 48, 8), "│       ") << "no record on this row";
  EXPECT_EQ(cut(f, 21, 48, 8), "│       ");
}

TEST(BrowseGrid, ColoursFollowTheFieldTypes) {
  BrowseFixture f(people());
  f.build();
  f.b->colPos(2);
  ForceStable(*f.b);
  const std::uint8_t nw = 0x70, bw = 0x71, bbg = 0x31, rw = 0x74, br = 0x41;
  EXPECT_EQ(f.term.attr(2, 5), nw);    // "  Rec #": the grid's default pair
  EXPECT_EQ(f.term.attr(2, 15), bw);   // character heading B/W
  EXPECT_EQ(f.term.attr(2, 28), rw);   // numeric heading R/W
  EXPECT_EQ(f.term.attr(2, 39), rw);   // date heading R/W
  EXPECT_EQ(f.term.attr(4, 15), bbg);  // the selected cell
  EXPECT_EQ(f.term.attr(5, 15), bw);
  EXPECT_EQ(f.term.attr(4, 30), bw);   // 12.50
  EXPECT_EQ(f.term.attr(5, 30), rw);   // -3.25 in red
  EXPECT_EQ(f.term.attr(6, 30), bw);   // zero like a positive number
  EXPECT_EQ(f.term.attr(5, 40), bw);   // even an empty date
  f.b->down();
  f.b->right();
  ForceStable(*f.b);
  EXPECT_EQ(f.term.attr(5, 30), br);   // the selected negative number
  EXPECT_EQ(f.term.con.row(), 5);      // the cursor at the start of the cell
  EXPECT_EQ(f.term.con.col(), 28);
}

TEST(BrowseGrid, MovementGoesThroughTheSkipBlockAndSetsTheHitFlags) {
  BrowseFixture f(people());
  f.build();
  ForceStable(*f.b);
  f.b->up();
  EXPECT_TRUE(f.b->hitTop());
  f.b->down();
  EXPECT_FALSE(f.b->hitTop());
  EXPECT_EQ(f.t->recno(), 2u);
  f.b->goBottom();
  ForceStable(*f.b);
  EXPECT_EQ(f.t->recno(), 4u);
  EXPECT_EQ(f.b->rowPos(), 4);  // no empty rows above the first record
  f.b->down();
  EXPECT_TRUE(f.b->hitBottom());
  EXPECT_EQ(f.t->recno(), 4u);
  // With the flag on, the grid may stand on the empty row behind the last record.
  setPastEndAllowed(*f.b, true);
  f.b->down();
  EXPECT_FALSE(f.b->hitBottom());
  ForceStable(*f.b);
  EXPECT_EQ(f.t->recno(), 5u);
  EXPECT_EQ(cut(f, 8, 5, 42), "      5 │            │     0.00 │   -  -  ");
  f.b->down();
  EXPECT_TRUE(f.b->hitBottom());
  f.b->goTop();
  ForceStable(*f.b);
  EXPECT_EQ(f.t->recno(), 1u);
  f.b->checkInvariants();
}

TEST(BrowseGrid, ScrollingReadsOnlyTheNewRow) {
  std::vector<BrowseFixture::Row> many;
  for (int i = 0; i < 100; ++i) many.push_back({"N" + std::to_string(i), static_cast<double>(i), 0});
  BrowseFixture f(many);
  f.build();
  ForceStable(*f.b);
  const int rows = f.b->rowCount();
  EXPECT_EQ(rows, 18);
  for (int i = 1; i < rows; ++i) f.b->down();
  ForceStable(*f.b);
  EXPECT_EQ(f.b->rowPos(), rows);
  f.b->down();  // a scroll
  int steps = 0;
  while (!f.b->stabilize()) ++steps;
  EXPECT_LE(steps, 3);  // the old current row and the new bottom row
  EXPECT_EQ(cut(f, 4, 5, 9), "      2 │");
  EXPECT_EQ(cut(f, 21, 5, 9), "     19 │");
  f.b->pageDown();
  ForceStable(*f.b);
  EXPECT_EQ(f.t->recno(), 37u);
  f.b->pageUp();
  f.b->pageUp();
  f.b->pageUp();
  ForceStable(*f.b);
  EXPECT_EQ(f.t->recno(), 1u);
  EXPECT_EQ(f.b->rowPos(), 1);
  f.b->checkInvariants();
}

TEST(BrowseGrid, RefreshAllKeepsTheCurrentRowOnScreen) {
  std::vector<BrowseFixture::Row> many;
  for (int i = 0; i < 50; ++i) many.push_back({"N" + std::to_string(i), 1.0, 0});
  BrowseFixture f(many);
  f.build();
  ForceStable(*f.b);
  for (int i = 0; i < 25; ++i) f.b->down();
  ForceStable(*f.b);
  const int row = f.b->rowPos();
  const auto recno = f.t->recno();
  f.b->refreshAll();
  ForceStable(*f.b);
  EXPECT_EQ(f.b->rowPos(), row);
  EXPECT_EQ(f.t->recno(), recno);
}

TEST(BrowseGrid, FrozenRecordColumnStaysWhenPanning) {
  BrowseFixture f(people());
  // A wider table: add columns until they cannot all fit.
  f.build();
  for (int k = 0; k < 6; ++k) {
    grid::DataBlock block;
    block.get = [] { return grid::Value::text(std::string(12, 'x')); };
    f.b->addColumn(std::make_shared<grid::Column>("EXTRA" + std::to_string(k), block));
  }
  ForceStable(*f.b);
  EXPECT_EQ(cut(f, 2, 5, 7), "  Rec #");
  f.b->panEnd();
  ForceStable(*f.b);
  EXPECT_EQ(cut(f, 2, 5, 7), "  Rec #");
  EXPECT_EQ(f.b->colPos(), 10);
  EXPECT_NE(f.row(2).find("EXTRA5"), std::string::npos);
  EXPECT_EQ(f.row(2).find("NAME"), std::string::npos);
  f.b->panHome();
  ForceStable(*f.b);
  EXPECT_NE(f.row(2).find("NAME"), std::string::npos);
  EXPECT_EQ(f.b->colPos(), 2);
  for (int i = 0; i < 8; ++i) f.b->right();  // moving reaches hidden columns too
  ForceStable(*f.b);
  EXPECT_EQ(f.b->colPos(), 10);
  EXPECT_NE(f.row(2).find("EXTRA5"), std::string::npos);
  f.b->checkInvariants();
  // No column is cut: every visible heading is whole.
  for (int i = 1; i <= f.b->colCount(); ++i) {
    int start = f.b->columnStart(i);
    if (start < 0) continue;
    EXPECT_LE(start + f.b->columnWidth(i) - 1, 73);
  }
}

// Makes the table of `f` hold `count` records, as if another program had
// appended them (the new ones are sparse, all zero bytes).
void growTo(BrowseFixture& f, std::uint32_t count) {
  const auto& h = f.t->header();
  std::filesystem::resize_file(f.path, h.headerLength + static_cast<std::uint64_t>(count) * h.recordLength + 1);
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>((count >> (8 * i)) & 0xFF);
  std::fstream file(f.path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(4);
  file.write(bytes.data(), 4);
}

TEST(BrowseGrid, RecordNumbersAreNeverCut) {
  // The column holds the end position's number and a deleted mark before it.
  BrowseFixture f(people());
  growTo(f, 999998);
  f.build();
  f.b->goBottom();
  ForceStable(*f.b);
  EXPECT_EQ(cut(f, 2, 5, 9), "  Rec # │");
  EXPECT_EQ(cut(f, 21, 5, 9), " 999998 │");
  // Another program appends: the end position now needs seven digits.
  growTo(f, 9999998);
  f.b->goBottom();
  ForceStable(*f.b);
  EXPECT_EQ(cut(f, 2, 5, 10), "  Rec #  │");
  EXPECT_EQ(cut(f, 21, 5, 10), " 9999998 │");
  growTo(f, 10000001);
  f.b->goBottom();
  ForceStable(*f.b);
  EXPECT_EQ(cut(f, 2, 5, 11), "  Rec #   │");
  EXPECT_EQ(cut(f, 21, 5, 11), " 10000001 │");
  EXPECT_EQ(cut(f, 20, 5, 11), " 10000000 │");
  f.b->checkInvariants();
}

TEST(BrowseGrid, EmptyTable) {
  BrowseFixture f({});
  f.build();
  ForceStable(*f.b);
  EXPECT_EQ(cut(f, 4, 5, 9), "      1 │");  // the end position: record count + 1
  f.b->down();
  EXPECT_TRUE(f.b->hitBottom());
  f.b->up();
  EXPECT_TRUE(f.b->hitTop());
}

}  // namespace
}  // namespace kuvo
