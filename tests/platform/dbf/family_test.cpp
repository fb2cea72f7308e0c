// Tables of every member of the family: which open and how, their memo
// files read and written in each layout, null flags, varchars,
// autoincrement, deleted marks, and tables whose own index this program
// cannot keep. Independent readers check what was written.
#include <gtest/gtest.h>

#include <tuple>

#include "platform/dbf/table.h"
#include "platform/files/errors.h"
#include "support/family_tables.h"
#include "support/table_files.h"
#include "support/test_environment.h"

namespace kuvo::table {
namespace {

using testing::FamilyMemo;
using testing::FamilyTable;
using testing::le32Bytes;
using testing::le64Bytes;

FamilyTable plain(std::uint8_t version) {
  FamilyTable t;
  t.version = version;
  t.fields = {{"NAME", 'C', 6}, {"AMOUNT", 'N', 6, 1}};
  t.records = {{"Anna  ", "  12.5"}, {"Pere  ", "  -1.0"}};
  return t;
}

TEST(Family, EveryMemberOpensAndReadsItsRecords) {
  struct Case {
    std::uint8_t version;
    const char* kind;
  } cases[] = {{0x02, "FoxBASE"},  {0x03, "dBASE III"}, {0x30, "Visual FoxPro"}, {0x31, "Visual FoxPro"},
               {0x32, "Visual FoxPro"}, {0x43, "dBASE IV"}, {0x63, "dBASE IV"},   {0x83, "dBASE III"},
               {0x8B, "dBASE IV"},  {0xCB, "dBASE IV"},  {0xF5, "FoxPro 2"},      {0xFB, "FoxBASE"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    testing::ScratchDir dir;
    FamilyTable t = plain(c.version);
    if (c.version == 0x83) t.memo = FamilyMemo::kDbase3;  // that version promises a memo file
    testing::writeFamilyTable(dir.path("t.dbf"), t);
    auto table = Table::open(dir.path("t.dbf"));
    EXPECT_STREQ(table->header().kind.name, c.kind);
    ASSERT_EQ(table->fieldCount(), 2);
    EXPECT_EQ(table->fieldValue(1).asText(), "Anna  ");
    table->skip(1);
    EXPECT_EQ(table->fieldValue(2).exactNumber()->text(), "-1.0");
    EXPECT_FALSE(table->readOnly());
  }
}

TEST(Family, UnknownVersionsAndTypesAreRefusedWithTheReason) {
  struct Case {
    std::uint8_t version;
    char type;
    const char* reason;
  } cases[] = {{0x99, 'C', "unknown version byte 0x99"},
               {0x30, '+', "field NAME has type '+', which this program does not know"},  // dBASE 7's only
               {0x30, 'Z', "field NAME has type 'Z', which this program does not know"},
               {0x03, '0', "only Visual FoxPro tables have"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    testing::ScratchDir dir;
    FamilyTable t = plain(c.version);
    t.fields[0].type = c.type;
    testing::writeFamilyTable(dir.path("t.dbf"), t);
    const std::string before = testing::readFile(dir.path("t.dbf"));
    try {
      Table::open(dir.path("t.dbf"));
      ADD_FAILURE() << "opened";
    } catch (const NotATable& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
    EXPECT_EQ(testing::readFile(dir.path("t.dbf")), before);
  }
}

// Whether a memo holds anything, found from its first bytes, agrees with
// reading it in every layout: a memo of just an end mark is empty where
// the layout ends text at that mark (dBASE III, dBASE IV), one byte long
// in a FoxPro memo, which states its length.
TEST(Family, AMemosEmptinessIsFoundWithoutReadingIt) {
  for (const auto& [version, memo, width] : {std::tuple{0x83, FamilyMemo::kDbase3, 10}, {0x8B, FamilyMemo::kDbase4, 10},
                                             {0xF5, FamilyMemo::kFoxPro, 10}, {0x30, FamilyMemo::kFoxPro, 4}}) {
    SCOPED_TRACE(version);
    testing::ScratchDir dir;
    FamilyTable t;
    t.version = static_cast<std::uint8_t>(version);
    t.memo = memo;
    t.blockSize = memo == FamilyMemo::kFoxPro ? 64 : 512;
    t.fields = {{"ID", 'C', 2}, {"NOTES", 'M', width}};
    t.records = {{"a ", "text"}, {"b ", "\x1A"}, {"c ", ""}, {"d ", std::string(200, 'y')}};
    const std::string path = dir.path("e.dbf");
    testing::writeFamilyTable(path, t);
    auto table = Table::open(path);
    const bool expected[] = {true, memo == FamilyMemo::kFoxPro, false, true};
    for (std::uint32_t r = 1; r <= 4; ++r) {
      table->goTo(r);
      EXPECT_EQ(table->hasMemoText(2), !table->fieldValue(2).asText().empty()) << r;
      EXPECT_EQ(table->hasMemoText(2), expected[r - 1]) << r;
    }
  }
}

// A table of each memo layout with two memos; a new memo is written at
// the end, the header's next free block moves past it, and nothing else
// of the memo file changes. The independent reader reads the new memo.
TEST(Family, MemosAreReadAndWrittenInEachLayout) {
  struct Case {
    std::uint8_t version;
    FamilyMemo memo;
    std::uint32_t blockSize;
    int pointerWidth;
    bool endMarks;
    const char* extension;
  } cases[] = {{0x83, FamilyMemo::kDbase3, 512, 10, false, ".dbt"},
               {0x8B, FamilyMemo::kDbase4, 512, 10, false, ".dbt"},
               {0x8B, FamilyMemo::kDbase4, 1024, 10, true, ".dbt"},
               {0xF5, FamilyMemo::kFoxPro, 64, 10, false, ".fpt"},
               {0x30, FamilyMemo::kFoxPro, 64, 4, false, ".fpt"},
               {0x30, FamilyMemo::kFoxPro, 33, 4, false, ".fpt"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + " block " + std::to_string(c.blockSize));
    testing::ScratchDir dir;
    FamilyTable t;
    t.version = c.version;
    t.memo = c.memo;
    t.blockSize = c.blockSize;
    t.dbase4EndMarks = c.endMarks;
    t.fields = {{"ID", 'C', 2}, {"NOTES", 'M', c.pointerWidth}};
    const std::string longText(700, 'x');
    t.records = {{"a ", "first memo\r\nsecond line"}, {"b ", ""}, {"c ", longText}};
    const std::string path = dir.path("m.dbf"), memoPath = dir.path(std::string("m") + c.extension);
    testing::writeFamilyTable(path, t);
    {
      auto table = Table::open(path);
      EXPECT_EQ(table->fieldValue(2).asText(), "first memo\r\nsecond line");
      EXPECT_TRUE(table->hasMemoText(2));
      table->skip(1);
      EXPECT_EQ(table->fieldValue(2).asText(), "");
      EXPECT_FALSE(table->hasMemoText(2));
      table->skip(1);
      EXPECT_EQ(table->fieldValue(2).asText(), longText);
      EXPECT_TRUE(table->hasMemoText(2));

      const std::string memoBefore = testing::readFile(memoPath);
      table->goTo(2);
      table->storeField(2, Value::memo("a new memo"));
      EXPECT_EQ(table->fieldValue(2).asText(), "a new memo");
      table->goTo(1);
      EXPECT_EQ(table->fieldValue(2).asText(), "first memo\r\nsecond line") << "old memos stay";
      const std::string memoAfter = testing::readFile(memoPath);
      ASSERT_GT(memoAfter.size(), memoBefore.size());
      EXPECT_EQ(memoAfter.substr(4, memoBefore.size() - 4), memoBefore.substr(4)) << "only the header's next block changes";
      EXPECT_EQ(memoAfter.size() % c.blockSize, 0u);
      const auto* h = reinterpret_cast<const std::uint8_t*>(memoAfter.data());
      const std::uint32_t next = c.memo == FamilyMemo::kFoxPro
                                     ? (std::uint32_t{h[0]} << 24 | std::uint32_t{h[1]} << 16 | std::uint32_t{h[2]} << 8 | h[3])
                                     : (h[0] | std::uint32_t{h[1]} << 8 | std::uint32_t{h[2]} << 16 | std::uint32_t{h[3]} << 24);
      EXPECT_EQ(static_cast<std::uint64_t>(next) * c.blockSize, memoAfter.size());
    }
    if (c.blockSize == 512 || c.memo == FamilyMemo::kFoxPro) {
      // dbfread takes dBASE memo blocks as 512 bytes, and reads a dBASE IV
      // memo's stated length past its data (zeros here) unless an end mark
      // stops it, as the one this program writes does.
      const std::string theirs = testing::runPython(
          "import sys, dbfread\n"
          "for r in dbfread.DBF(sys.argv[1], encoding='cp437'):\n"
          "    print(repr(r['NOTES'].rstrip('\\x00')))\n",
          path);
      EXPECT_EQ(theirs, "'first memo\\r\\nsecond line'\n'a new memo'\n'" + longText + "'\n");
    }
  }
}

// Visual FoxPro fields: null flags, varchar lengths, autoincrement, the
// zeros of binary fields in a new record.
FamilyTable visualFoxPro() {
  FamilyTable t;
  t.version = 0x32;
  t.memo = FamilyMemo::kFoxPro;
  t.blockSize = 64;
  t.fields = {{"ID", 'I', 4, 0, 0x0C, 100, 5},  // autoincrement: next 100, step 5
              {"NAME", 'V', 8, 0, 0x02},         // varchar, nullable
              {"PRICE", 'Y', 8, 4, 0x02},        // nullable
              {"WHEN", 'T', 8},
              {"DATA", 'W', 4},
              {"RAW", 'Q', 4}};
  t.records = {{le32Bytes(1), std::string("Anna   ") + '\x04', le64Bytes(31416), le32Bytes(2458976) + le32Bytes(25689000),
                "\x01\x02", std::string("\x00\x01\x02\x03", 4)},
               {le32Bytes(2), "Bernat12", le64Bytes(0), std::string(8, '\0'), "", std::string(4, '\0')}};
  // Bits: NAME's length bit 0, NAME's null bit 1, PRICE's null bit 2.
  t.nullFlags = {std::string(1, '\x01'), std::string(1, '\x06')};
  return t;
}

TEST(Family, VisualFoxProNullsVarcharsAndBinaryFields) {
  testing::ScratchDir dir;
  const std::string path = dir.path("v.dbf");
  testing::writeFamilyTable(path, visualFoxPro());
  testing::TestEnvironment env;
  auto t = Table::open(path, env);
  ASSERT_EQ(t->fieldCount(), 6) << "the null flags are no column";
  EXPECT_EQ(t->fieldValue(1).exactNumber()->text(), "1");
  EXPECT_EQ(t->fieldValue(2).asText(), "Anna    ") << "four bytes long, padded";
  EXPECT_EQ(t->fieldValue(3).exactNumber()->text(), "3.1416");
  EXPECT_EQ(t->fieldValue(4).asText(), "06-05-20 07:08:09");
  EXPECT_TRUE(t->hasMemo(5));
  EXPECT_FALSE(t->fieldDesc(1).writable) << "autoincrement";
  EXPECT_FALSE(t->fieldDesc(5).writable) << "blob";
  EXPECT_FALSE(t->fieldDesc(6).writable) << "varbinary";
  EXPECT_FALSE(t->fieldNull(2));
  t->skip(1);
  EXPECT_TRUE(t->fieldNull(2));
  EXPECT_TRUE(t->fieldNull(3));
  EXPECT_EQ(t->fieldValue(2).asText(), "        ") << "null: the empty value";
  EXPECT_FALSE(t->hasMemo(5));

  // A store clears the null bit and sets the length bit as the value needs.
  const std::string before = testing::readFile(path);
  t->storeField(2, Value::text("Joan"));
  t->storeField(3, Value::number(Decimal::parse("-2.5").value()));
  const std::string after = testing::readFile(path);
  const auto& h = t->header();
  const std::size_t rec = h.recordOffset(2);
  EXPECT_EQ(after.substr(rec + static_cast<std::size_t>(t->fieldDesc(2).offset), 8), std::string("Joan   ") + '\x04');
  EXPECT_EQ(static_cast<unsigned char>(after[rec + static_cast<std::size_t>(h.nullFlagsOffset)]), 0x01);
  EXPECT_EQ(after.substr(rec + static_cast<std::size_t>(t->fieldDesc(3).offset), 8), le64Bytes(static_cast<std::uint64_t>(-25000)));
  for (std::size_t i = 0; i < after.size(); ++i) {
    const bool inRecord2 = i >= rec && i < rec + h.recordLength;
    if (!inRecord2 && (i < 1 || i > 3)) {
      ASSERT_EQ(after[i], before[i]) << "byte " << i << " outside the record changed";
    }
  }
  t->storeField(2, Value::text("Bernat12"));
  EXPECT_EQ(static_cast<unsigned char>(testing::readFile(path)[rec + static_cast<std::size_t>(h.nullFlagsOffset)]), 0x00)
      << "a full varchar has no length bit";

  // An append fills the autoincrement field and moves its counter on.
  t->appendBlank();
  EXPECT_EQ(t->fieldValue(1).exactNumber()->text(), "100");
  t->appendBlank();
  EXPECT_EQ(t->fieldValue(1).exactNumber()->text(), "105");
  const std::string file = testing::readFile(path);
  const std::size_t descriptor = 32 + 19;  // the first field's next value
  EXPECT_EQ(file.substr(descriptor, 4), le32Bytes(110));
  EXPECT_EQ(file.substr(h.recordOffset(4) + static_cast<std::size_t>(t->fieldDesc(3).offset), 8), std::string(8, '\0'));
  EXPECT_EQ(t->fieldValue(4).asText(), "  -  -     :  :  ");
  t->close();
  auto again = Table::open(path);
  again->goTo(4);
  EXPECT_EQ(again->fieldValue(1).exactNumber()->text(), "105");
}

// python3-dbf gives every field a bit of the null flags, the field's own
// number; Visual FoxPro gives bits only to nullable and V/Q fields. Its
// tables are read by Visual FoxPro's layout like any other, as dbfread's
// raw flag bytes read by that layout say.
TEST(Family, NullsOfPythonDbfTablesAreReadByTheVisualFoxProLayout) {
  testing::ScratchDir dir;
  ASSERT_TRUE(testing::writeFoxTables(dir.path(""))) << "python3-dbf is needed for this test";
  auto t = Table::open(dir.path("vfp.dbf"));
  const std::string theirs = testing::runPython(
      "import sys\n"
      "sys.path.insert(0, '" KUVO2_SOURCE_DIR "/tests/tools')\n"
      "import dbfread, null_flags\n"
      "names = [f.name for f in dbfread.DBF(sys.argv[1]).fields if f.type != '0']\n"
      "for _, nulls, _ in null_flags.null_fields(sys.argv[1]):\n"
      "    print(''.join('N' if n in nulls else '.' for n in names))\n",
      dir.path("vfp.dbf"));
  std::string ours;
  for (t->goTop(); !t->eof(); t->skip(1)) {
    for (int i = 1; i <= t->fieldCount(); ++i) ours += t->fieldNull(i) ? 'N' : '.';
    ours += '\n';
  }
  EXPECT_EQ(ours, theirs);
  // Record 3 has bits 0, 4, 5, 7 and 8 set: python3-dbf's NAME, AMOUNT,
  // BORN, OK and NOTES. By the layout bit 0 is NAME's, bit 4 NOTES's (the
  // fifth nullable field) and the others are no field's.
  EXPECT_EQ(ours, "..........\n..........\nN.......N.\n..........\n");
}

TEST(Family, DeletedMarksAreSetAndClearedUnderTheRecordLock) {
  testing::ScratchDir dir;
  const std::string path = dir.path("d.dbf");
  testing::writeFamilyTable(path, plain(0x03));
  testing::TestEnvironment env;
  auto t = Table::open(path, env);
  const std::string before = testing::readFile(path);
  t->setDeleted(true);
  EXPECT_TRUE(t->deleted());
  std::string expected = before;
  expected[t->header().recordOffset(1)] = '*';
  EXPECT_EQ(testing::readFile(path), expected) << "only the mark changes";
  t->setDeleted(false);
  EXPECT_EQ(testing::readFile(path), before);

  // Another program holds the record: refused, nothing written.
  auto other = Table::open(path, env);
  ASSERT_TRUE(other->lockRecord());
  EXPECT_THROW(t->setDeleted(true), LockedError);
  EXPECT_EQ(testing::readFile(path), before);
}

TEST(Family, ATableWithAnIndexOfAnotherKindIsOnlyRead) {
  for (const auto& [version, index] : {std::pair<std::uint8_t, std::string>{0x30, ".cdx"}, {0x8B, ".mdx"}, {0xF5, ".cdx"}, {0x03, ".mdx/.cdx"}}) {
    SCOPED_TRACE(index);
    testing::ScratchDir dir;
    FamilyTable t = plain(version);
    t.flags = version == 0x30 ? 0x03 : 0x01;
    const std::string path = dir.path("x.dbf");
    testing::writeFamilyTable(path, t);
    const std::string before = testing::readFile(path);
    auto table = Table::open(path);
    EXPECT_TRUE(table->readOnly());
    EXPECT_TRUE(table->foreignIndex());
    EXPECT_EQ(table->header().foreignIndexName(), index);
    try {
      table->storeField(1, Value::text("x"));
      ADD_FAILURE() << "stored";
    } catch (const StoreRefused& e) {
      EXPECT_NE(std::string(e.what()).find(index), std::string::npos) << e.what();
    }
    EXPECT_THROW(table->appendBlank(), StoreRefused);
    EXPECT_THROW(table->setDeleted(true), StoreRefused);
    table->copyTo(dir.path("x.bak"));  // a backup is still made
    table->close();
    EXPECT_EQ(testing::readFile(path), before);
    EXPECT_EQ(Table::open(dir.path("x.bak"))->recordCount(), 2u);
  }
}

// A backup of a Visual FoxPro table keeps its layout: the memo file of the
// same kind and block size, text and binary memos, nulls and deleted
// marks; both independent readers read it.
TEST(Family, ABackupKeepsTheTablesKindAndMemos) {
  testing::ScratchDir dir;
  ASSERT_TRUE(testing::writeFoxTables(dir.path(""))) << "python3-dbf is needed for this test";
  auto t = Table::open(dir.path("vfp.dbf"));
  t->goTo(2);
  t->setDeleted(true);
  t->copyTo(dir.path("vfp.bak"));
  const std::string readBoth =
      "import sys, dbf, dbfread\n"
      "for r in dbfread.DBF(sys.argv[1], encoding='cp437', ignore_missing_memofile=False):\n"
      "    print(repr(r['NOTES']), repr(r['PIC']), r['QTY'])\n"
      "t = dbf.Table(sys.argv[1]); t.open(dbf.READ_ONLY)\n"
      "for r in t:\n"
      "    print(dbf.is_deleted(r), r['name'] is dbf.Null)\n";
  // dbfread looks for the memo file by the table's name.
  testing::writeFile(dir.path("bak.dbf"), testing::readFile(dir.path("vfp.bak")));
  testing::writeFile(dir.path("bak.fpt"), testing::readFile(dir.path("vfp.bak.fpt")));
  testing::writeFile(dir.path("orig.dbf"), testing::readFile(dir.path("vfp.dbf")));
  testing::writeFile(dir.path("orig.fpt"), testing::readFile(dir.path("vfp.fpt")));
  const std::string theirs = testing::runPython(readBoth, dir.path("bak.dbf"));
  EXPECT_EQ(theirs, testing::runPython(readBoth, dir.path("orig.dbf")));
  EXPECT_NE(theirs.find("'vfp memo text' b'\\x89PNG' 7"), std::string::npos) << theirs;
  EXPECT_NE(theirs.find("True False"), std::string::npos) << "the deleted mark is kept\n" << theirs;
  EXPECT_NE(theirs.find("False True"), std::string::npos) << "the null is kept\n" << theirs;
}

}  // namespace
}  // namespace kuvo::table
