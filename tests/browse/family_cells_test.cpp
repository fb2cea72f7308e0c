// Tables of the later members of the family, as other programs write
// them: every cell the browse shows is what independent readers read,
// formatted the way the browse shows values.
#include <gtest/gtest.h>

#include "support/browse_fixture.h"
#include "support/family_tables.h"

namespace kuvo {
namespace {

using testing::BrowseFixture;

std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// Every cell of every record as the grid draws it, in the dump format of
// tests/tools/dbf_cells.py.
std::string shownCells(BrowseFixture& f) {
  f.build();
  ForceStable(*f.b);
  std::string out;
  const std::uint32_t count = f.t->recordCount();
  for (std::uint32_t r = 1; r <= count; ++r) {
    for (int c = 2; c <= f.b->colCount(); ++c) {
      f.b->colPos(c);
      ForceStable(*f.b);
      out += std::to_string(f.t->recno()) + "|" + f.b->getColumn(c)->heading + "|" + trimmed(f.currentCell()) + "\n";
    }
    f.b->down();
    ForceStable(*f.b);
  }
  return out;
}

// A dBASE IV table with its memo file, as that program lays them out.
testing::FamilyTable dbase4Table() {
  testing::FamilyTable t;
  t.version = 0x8B;
  t.memo = testing::FamilyMemo::kDbase4;
  t.fields = {{"NAME", 'C', 10},   {"AMOUNT", 'N', 8, 2}, {"RATE", 'F', 10, 3}, {"BORN", 'D', 8},
              {"OK", 'L', 1},      {"NOTES", 'M', 10},    {"BLOB", 'B', 10}};
  t.records = {
      {"Anna      ", " 1234.50", "     3.250", "19991231", "T", "a dBASE IV memo", "\x01\x02"},
      {"Bernat    ", "  -17.25", "    -0.125", "20240229", "F", "", ""},
      {"          ", "        ", "          ", "        ", " ", "", ""},
  };
  return t;
}

TEST(FamilyCells, EveryCellIsWhatTheIndependentReadersRead) {
  testing::ScratchDir dir;
  ASSERT_TRUE(testing::writeFoxTables(dir.path(""))) << "python3-dbf is needed for this test";
  testing::writeFamilyTable(dir.path("dbase4.dbf"), dbase4Table());
  for (const char* name : {"fox.dbf", "vfp.dbf", "dbase4.dbf"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.path(name);
    const std::string theirs = testing::independentCells(path);
    ASSERT_FALSE(theirs.empty()) << "the independent readers did not run";
    auto f = BrowseFixture::openExisting(path);
    EXPECT_EQ(shownCells(*f), theirs);
  }
}

TEST(FamilyCells, TheRealCurrencyAndDateTimeTableShowsItsValues) {
  auto f = BrowseFixture::openExisting(testing::realFixture("types.dbf"));
  const std::string shown = shownCells(*f);
  EXPECT_EQ(shown, testing::independentCells(testing::realFixture("types.dbf")));
  EXPECT_NE(shown.find("2|PAYMENT|858993.4591\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("4|T|04-04-03 16:13:39\n"), std::string::npos) << shown;
}

}  // namespace
}  // namespace kuvo
