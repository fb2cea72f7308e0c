/*
 * Stores typed values into a small table and compares the raw bytes of the file with the expected
 * field formats. Most checks go through a fixture that creates the table, opens it and appends one
 * blank record, so the tests start on record 1. Refused stores are checked from both sides: the
 * exception, and the bytes or value that must stay as they were. The last test hands the closed
 * file to an independent reader, which catches errors that our own writing and reading would
 * share.
 */
#include <gtest/gtest.h>

#include "platform/dbf/create_table.h"
#include "platform/files/errors.h"
#include "platform/dbf/table.h"
#include "support/table_files.h"
#include "support/test_environment.h"

namespace kuvo::table {
namespace {

// Member order matters: path is built from dir, and destruction runs backwards, so the table goes
// first, then the environment it was opened with, then the directory. A record takes 35 bytes: the
// delete mark at 0, NAME at 1, AMOUNT at 9, BORN at 16, PAID at 24 and NOTES at 25. The substr
// offsets in the tests rest on this layout.
struct Fixture {
  testing::ScratchDir dir;
  std::string path = dir.path("s.dbf");
  testing::TestEnvironment env;  // lock waits on a fake clock
  std::unique_ptr<Table> t;
  Fixture() {
    createTable(path, {{"NAME", 'C', 8}, {"AMOUNT", 'N', 7, 2}, {"BORN", 'D', 8}, {"PAID", 'L', 1},
                       {"NOTES", 'M', 10}});
    t = Table::open(path, env);
    t->appendBlank();
  }
  // Reads the file from disk while the table is still open, so a store must have reached the file
  // by the time it returns. The result begins with the delete mark, which puts the first field at
  // offset 1.
  std::string recordBytes(std::uint32_t recno) {
    std::string all = testing::readFile(path);
    const auto& h = t->header();
    return all.substr(h.recordOffset(recno), h.recordLength);
  }
};

TEST(Store, ValuesAreWrittenInTheFieldFormats) {
  Fixture f;
  f.t->storeField(1, Value::text("Núria"));  // a text is padded to the width
  f.t->storeField(2, Value::number(-3.5));    // right-aligned with the decimals
  f.t->storeField(3, Value::date(19500102));
  f.t->storeField(4, Value::logical(true));
  // The ú takes two bytes, so the name fills six of its eight and gets two blanks. NOTES was not
  // stored and stays blank.
  EXPECT_EQ(f.recordBytes(1), std::string(" ") + "N\xc3\xbaria  " + "  -3.50" + "19500102" + "T" + std::string(10, ' '));
  f.t->storeField(1, Value::text("a much longer name"));  // cut to the width
  f.t->storeField(2, Value::number(0.5));
  f.t->storeField(3, Value::date(0));
  // The 23 bytes are NAME, AMOUNT and BORN (8 + 7 + 8); the zero date is written as eight blanks.
  EXPECT_EQ(f.recordBytes(1).substr(1, 23), "a much l   0.50        ");
}

TEST(Store, ANumberThatDoesNotFitIsRefusedAndTheRecordKeepsItsValue) {
  Fixture f;
  f.t->storeField(2, Value::number(12.25));
  std::string before = testing::readFile(f.path);
  // Seven characters with two decimals hold -999.99 to 9999.99, as the sign and the point take a
  // place each. 10000.00 and -1000.00 need eight.
  for (double v : {10000.0, -1000.0, 99999.995, 1e30}) {
    EXPECT_THROW(f.t->storeField(2, Value::number(v)), StoreRefused) << v;
  }
  // The whole file is compared, so a refused store may not touch the header either.
  EXPECT_EQ(testing::readFile(f.path), before);
  EXPECT_EQ(f.t->fieldValue(2).asNumber(), 12.25);
  f.t->storeField(2, Value::number(9999.994));  // rounds to 9999.99, which fits
  EXPECT_EQ(f.recordBytes(1).substr(9, 7), "9999.99");
  f.t->storeField(2, Value::number(-999.99));
  EXPECT_EQ(f.recordBytes(1).substr(9, 7), "-999.99");
}

TEST(Store, WrongTypesAndTheEndPositionAreRefused) {
  Fixture f;
  EXPECT_THROW(f.t->storeField(1, Value::number(1)), StoreRefused);
  EXPECT_THROW(f.t->storeField(2, Value::text("1")), StoreRefused);
  // Text is refused for a date field even when its digits form a valid date.
  EXPECT_THROW(f.t->storeField(3, Value::text("19990101")), StoreRefused);
  EXPECT_THROW(f.t->storeField(3, Value::date(19990132)), StoreRefused);  // no such day
  // The table has one record, so one skip reaches the end position, where there is no record to
  // store into.
  f.t->skip(1);
  ASSERT_TRUE(f.t->eof());
  EXPECT_THROW(f.t->storeField(1, Value::text("x")), StoreRefused);
}

TEST(Store, MemoTextGoesToTheMemoFileAndReadsBack) {
  Fixture f;
  std::string longText(1500, 'x');
  f.t->storeField(5, Value::memo("Primera nota"));
  f.t->appendBlank();
  f.t->storeField(5, Value::memo(longText));
  f.t->goTo(1);
  EXPECT_EQ(f.t->fieldValue(5).asText(), "Primera nota");
  f.t->storeField(5, Value::memo("Segona"));  // a new memo; the old blocks stay unused
  f.t->goTo(2);
  EXPECT_EQ(f.t->fieldValue(5).asText(), longText);
  f.t->goTo(1);
  EXPECT_EQ(f.t->fieldValue(5).asText(), "Segona");
  // NOTES holds the number of the memo's first block, right-aligned. Blocks are 512 bytes and
  // block 0 is the header: the first note takes block 1, the 1500 characters take blocks 2 to 4,
  // so the new note starts at 5.
  EXPECT_EQ(f.recordBytes(1).substr(25, 10), "         5");
  // An empty memo leaves the field blank instead of pointing to a block.
  f.t->storeField(5, Value::memo(""));
  EXPECT_EQ(f.recordBytes(1).substr(25, 10), std::string(10, ' '));
}

TEST(Store, AppendUpdatesCountDateAndEndMark) {
  Fixture f;
  f.t->appendBlank();
  EXPECT_EQ(f.t->recno(), 2u);
  EXPECT_EQ(f.t->recordCount(), 2u);
  std::string bytes = testing::readFile(f.path);
  const auto& h = f.t->header();
  EXPECT_EQ(bytes.size(), h.headerLength + 2u * h.recordLength + 1);
  EXPECT_EQ(bytes.back(), '\x1A');
  // Byte 4 is the low byte of the record count in the header.
  EXPECT_EQ(static_cast<unsigned char>(bytes[4]), 2);
  EXPECT_EQ(bytes.substr(h.recordOffset(2), h.recordLength), std::string(h.recordLength, ' '));
}

TEST(Store, ARecordLockedByAnotherProgramIsNeverOverwritten) {
  Fixture f;
  f.t->storeField(1, Value::text("mine"));
  auto other = Table::open(f.path);  // a second open: locks conflict as between programs
  other->goTo(1);
  // This succeeds only if the store above left no lock on the record.
  ASSERT_TRUE(other->lockRecord());
  EXPECT_FALSE(f.t->lockRecord(0.05));
  // The slept time adds up and already includes the short wait of lockRecord, so the store's own
  // wait is measured as a difference.
  const double waited = f.env.slept();
  EXPECT_THROW(f.t->storeField(1, Value::text("theirs")), LockedError);
  EXPECT_GE(f.env.slept() - waited, 0.99) << "a store waits about a second for the record";
  EXPECT_EQ(f.recordBytes(1).substr(1, 8), "mine    ");
  other->unlockRecord();
  f.t->storeField(1, Value::text("now"));
  EXPECT_EQ(f.recordBytes(1).substr(1, 8), "now     ");
}

TEST(Store, StoresReadBackByAnIndependentReader) {
  Fixture f;
  f.t->storeField(1, Value::text("Joan"));
  f.t->storeField(2, Value::number(1234.5));
  f.t->storeField(3, Value::date(20301231));
  f.t->storeField(4, Value::logical(false));
  f.t->storeField(5, Value::memo("Línia u\r\nLínia dos"));
  f.t->appendBlank();
  f.t->storeField(1, Value::text("Peña"));
  f.t->storeField(2, Value::number(-0.01));
  // A record left blank, so that empty values of all five types are compared as well.
  f.t->appendBlank();
  std::string ours = testing::canonicalDump(*f.t);
  f.t->close();
  EXPECT_EQ(ours, testing::independentDump(f.path));
}

}  // namespace
}  // namespace kuvo::table
