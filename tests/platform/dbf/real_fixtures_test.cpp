// Tables written by other programs: each opens and reads exactly as an
// independent reader (python3-dbfread) reads it.
#include <gtest/gtest.h>

#include "platform/files/errors.h"
#include "platform/dbf/table.h"
#include "support/table_files.h"

namespace kuvo::table {
namespace {

using testing::canonicalDump;
using testing::independentDump;
using testing::realFixture;

// The parameter is the bare file name of a table, which the test body turns into a path with
// realFixture.
class RealFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(RealFixture, ReadsLikeAnIndependentReader) {
  std::string path = realFixture(GetParam());
  // The stored fixture itself is opened, not a copy, so its bytes are kept here to compare once
  // the table is closed.
  std::string before = testing::readFile(path);
  auto t = Table::open(path);
  std::string ours = canonicalDump(*t);
  std::string theirs = independentDump(path);
  // An empty dump means the other reader gave no output; stopping here keeps that from showing up
  // as a difference in the data.
  ASSERT_FALSE(theirs.empty()) << "python3-dbfread is needed for this test";
  EXPECT_EQ(ours, theirs);
  // Closing comes before the last read of the file, so that a write made by the close would be
  // noticed too.
  t->close();
  EXPECT_EQ(testing::readFile(path), before) << "reading must not change the file";
}

INSTANTIATE_TEST_SUITE_P(AllTables, RealFixture,
                         ::testing::Values("atalhodb.dbf", "ndx-date.dbf", "ndx-num.dbf", "ntx-char.dbf",
                                           "pdv_pend.dbf", "test.dbf", "types.dbf"));

TEST(RealFixtures, StructureDetails) {
  auto t = Table::open(realFixture("test.dbf"));
  EXPECT_EQ(t->recordCount(), 3u);
  ASSERT_EQ(t->fieldCount(), 5);
  EXPECT_EQ(t->fieldName(3), "NOTE");
  EXPECT_EQ(t->fieldDesc(2).length, 254);
  EXPECT_EQ(t->fieldValue(3).typeLetter(), 'M');
  EXPECT_EQ(t->fieldValue(3).asText(), "This is a memo for record no one");
  // Going to a record by its number reaches one marked as deleted, and the mark can be read there.
  t->goTo(2);
  EXPECT_TRUE(t->deleted());

  // Currency and date-time fields in a table whose version byte is the
  // dBASE III one: read by their type letters.
  auto types = Table::open(realFixture("types.dbf"));
  const FieldDesc& payment = types->fieldDesc(2);
  EXPECT_EQ(payment.type, 'Y');
  // One pair for each record, in file order. Amounts are compared as text, so the four decimals
  // count: "1.0000" would not equal "1".
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"1.0000", "01-01-70 00:00:00"},
      {"858993.4591", "04-04-03 16:13:11"},
      {"-1.0002", "01-01-70 00:00:00"},
      {"-858993.4592", "04-04-03 16:13:39"}};
  for (const auto& [money, when] : expected) {
    // The exact number may be absent, so it is tested before it is dereferenced.
    ASSERT_TRUE(types->fieldValue(2).exactNumber());
    EXPECT_EQ(types->fieldValue(2).exactNumber()->text(), money);
    EXPECT_EQ(types->fieldValue(3).asText(), when);
    types->skip(1);
  }
  // Four skips from record 1 end past the last record, which shows that the table holds no fifth
  // one.
  EXPECT_TRUE(types->eof());
  // Back to a real record: a store at the end position is refused with StoreRefused as well, and
  // would hide whether the type was the reason.
  types->goTop();
  EXPECT_THROW(types->storeField(2, Value::text("x")), StoreRefused);  // a currency needs a number

  auto chars = Table::open(realFixture("ntx-char.dbf"));  // no 0x1A at its end
  EXPECT_EQ(chars->recordCount(), 68u);
  chars->goBottom();
  EXPECT_EQ(chars->recno(), 68u);
}

// The files are written under names whose case or extension differs from the names asked for. In
// the second half the table is MEMO.DBF and its memo file memo.DBT, so reading the memo text shows
// that the memo file is found despite the different case.
TEST(RealFixtures, NamesAreFoundWithoutExtensionAndInAnyCase) {
  testing::ScratchDir dir;
  testing::writeFile(dir.path("CLIENTS.DBF"), testing::readFile(realFixture("ntx-char.dbf")));
  EXPECT_EQ(Table::open(dir.path("clients"))->recordCount(), 68u);
  EXPECT_EQ(Table::open(dir.path("Clients.dbf"))->recordCount(), 68u);
  testing::writeFile(dir.path("MEMO.DBF"), testing::readFile(realFixture("test.dbf")));
  testing::writeFile(dir.path("memo.DBT"), testing::readFile(realFixture("test.dbt")));
  auto t = Table::open(dir.path("memo"));
  EXPECT_EQ(t->fieldValue(3).asText(), "This is a memo for record no one");
}

}  // namespace
}  // namespace kuvo::table
