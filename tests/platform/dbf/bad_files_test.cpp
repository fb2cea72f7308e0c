// Broken files: each gives its typed error, never a crash, and is left
// exactly as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "platform/dbf/create_table.h"
#include "platform/files/errors.h"
#include "platform/files/lock_ranges.h"
#include "platform/files/le.h"
#include "platform/dbf/table.h"
#include "support/table_files.h"

namespace kuvo::table {
namespace {

// Writes a small sound table of two fields and two blank records and returns its bytes, which the
// tests then damage in memory. The table is closed before it is read back, so the bytes are those
// of a finished file.
std::string goodTable(testing::ScratchDir& dir) {
  std::string path = dir.path("good.dbf");
  createTable(path, {{"NAME", 'C', 10}, {"QTY", 'N', 5}});
  auto t = Table::open(path);
  t->appendBlank();
  t->appendBlank();
  t->close();
  return testing::readFile(path);
}

// Error cannot be deduced and must be named by the caller. Its handler stands before the one for
// std::exception, so that an error of another type is reported as wrong instead of escaping;
// ADD_FAILURE does not throw, so neither handler hides it.
template <typename Error>
void expectRefused(const std::string& path, const std::string& bytes, const char* fragment) {
  testing::writeFile(path, bytes);
  try {
    Table::open(path);
    ADD_FAILURE() << "opened: " << fragment;
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find(fragment), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << "the message names the file";
  } catch (const std::exception& e) {
    ADD_FAILURE() << "wrong error type for " << fragment << ": " << e.what();
  }
  // Read back from disk after the attempt, so a repair made while opening would show up here.
  EXPECT_EQ(testing::readFile(path), bytes) << "the file must not change";
}

TEST(BadFiles, EachGivesItsTypedError) {
  testing::ScratchDir dir;
  const std::string good = goodTable(dir);
  const std::string p = dir.path("bad.dbf");

  expectRefused<NotATable>(p, "", "empty");
  expectRefused<TruncatedFile>(p, good.substr(0, 20), "too short");
  // The text is longer than the 32-byte file header, so it is refused for its content and not for
  // its length.
  expectRefused<NotATable>(p, "PK\x03\x04 this is a zip file, not a table at all......", "not a dBASE table");
  // 60 bytes hold the 32-byte file header but only 28 bytes of the first 32-byte field descriptor.
  expectRefused<TruncatedFile>(p, good.substr(0, 60), "truncated");

  std::string wrongLength = good;
  // Offset 10 holds the record length. The fields add up to 1 + 10 + 5 = 16 bytes with the
  // deletion mark, so 99 contradicts them.
  putLe16(reinterpret_cast<std::uint8_t*>(wrongLength.data()) + 10, 99);
  expectRefused<CorruptFile>(p, wrongLength, "record length");

  std::string tooMany = good;
  // Offset 4 holds the record count; the file has room for two records, not 1000.
  putLe32(reinterpret_cast<std::uint8_t*>(tooMany.data()) + 4, 1000);
  expectRefused<TruncatedFile>(p, tooMany, "1000 records");

  std::string noEnd = good;
  // Offset 8 holds the header length. The mark that ends the field list follows two 32-byte
  // descriptors, at 32 + 64 = 96, which is two bytes before the header's end.
  auto headerLength = le16(reinterpret_cast<const std::uint8_t*>(good.data()) + 8);
  noEnd[headerLength - 2] = 'X';
  expectRefused<CorruptFile>(p, noEnd, "field list");

  std::string badName = good;
  // The first descriptor starts at offset 32 with the field's name, so a zero there makes the name
  // empty.
  badName[32] = '\0';
  expectRefused<NotATable>(p, badName, "no name");

  std::string zeroLength = good;
  // Byte 16 of a descriptor is the field's length.
  zeroLength[32 + 16] = 0;
  expectRefused<CorruptFile>(p, zeroLength, "length 0");
}

TEST(BadFiles, MissingFileAndDirectory) {
  testing::ScratchDir dir;
  EXPECT_THROW(Table::open(dir.path("nothing.dbf")), FileNotFound);
  EXPECT_THROW(Table::open(dir.path("nothing")), FileNotFound);
  EXPECT_THROW(Table::open(""), FileNotFound);
  std::filesystem::create_directory(dir.path("folder.dbf"));
  EXPECT_THROW(Table::open(dir.path("folder.dbf")), NotATable);
  EXPECT_THROW(Table::open(dir.dir().string() + "/"), TableError);
}

TEST(BadFiles, APipeIsNoRegularFile) {
  testing::ScratchDir dir;
  const std::string fifo = dir.path("pipe.dbf");
  // Opening a pipe for reading normally waits for a writer. None ever comes here, so an open that
  // blocks would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  try {
    Table::open(fifo);
    ADD_FAILURE() << "a pipe opened as a table";
  } catch (const NotATable& e) {
    EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos) << e.what();
  }
}

TEST(BadFiles, ATableAtTheFormatsRecordLimitRefusesAnAppend) {
  // A sparse file whose header counts 4,294,967,295 records of 2 bytes.
  testing::ScratchDir dir;
  const std::string path = dir.path("full.dbf");
  createTable(path, {{"F", 'C', 1}});
  std::string bytes = testing::readFile(path);
  putLe32(reinterpret_cast<std::uint8_t*>(bytes.data()) + 4, 0xFFFFFFFFu);
  const std::uint64_t headerLength = le16(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 8);
  // Only the header is written out; resize_file then extends the file without data, so on a file
  // system with sparse files the 8 GB of records take almost no space.
  bytes.resize(headerLength);
  testing::writeFile(path, bytes);
  // A record is the deletion mark plus one character. The factor is 64 bits wide because in 32
  // bits the product would wrap round.
  std::filesystem::resize_file(path, headerLength + 0xFFFFFFFFull * 2);
  auto t = Table::open(path);
  EXPECT_EQ(t->recordCount(), 0xFFFFFFFFu);
  try {
    t->appendBlank();
    ADD_FAILURE() << "appended past the format's limit";
  } catch (const StoreRefused& e) {
    EXPECT_NE(std::string(e.what()).find("as many as the format can count"), std::string::npos) << e.what();
  }
  // The size is compared after the refusal, since a record written before the count was checked
  // would have made the file longer.
  EXPECT_EQ(std::filesystem::file_size(path), headerLength + 0xFFFFFFFFull * 2) << "nothing written";
}

TEST(BadFiles, MemoProblems) {
  testing::ScratchDir dir;
  std::string path = dir.path("m.dbf");
  testing::writeFile(path, testing::readFile(testing::realFixture("test.dbf")));
  {
    // Its memo file is missing: the other fields are read, memos as empty,
    // and nothing is written; opening says which file is missing.
    const std::string before = testing::readFile(path);
    auto lost = Table::open(path);
    EXPECT_TRUE(lost->readOnly());
    EXPECT_EQ(lost->missingMemoPath(), dir.path("m.dbt"));
    // Taken once and kept, as both the number of notes and the wording are checked.
    const std::vector<std::string> notes = lost->takeNotes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].find("the memo file " + dir.path("m.dbt") + " is missing"), 0u) << notes[0];
    int memos = 0;
    for (lost->goTop(); !lost->eof(); lost->skip(1))
      for (int i = 1; i <= lost->fieldCount(); ++i)
        if (lost->fieldDesc(i).inMemoFile) {
          ++memos;
          EXPECT_EQ(lost->fieldValue(i).asText(), "");
          EXPECT_FALSE(lost->hasMemo(i));
        }
    // Without this the checks in the loop would pass unseen on a table with no memo field.
    EXPECT_GT(memos, 0);
    // The loop ended past the last record; the store needs a real one, so that the refusal comes
    // from the table being read only.
    lost->goTop();
    // Even a field's own value is refused, so the refusal does not depend on whether anything
    // would change.
    EXPECT_THROW(lost->storeField(1, lost->fieldValue(1)), StoreRefused);
    EXPECT_THROW(lost->appendBlank(), StoreRefused);
    lost->close();
    EXPECT_EQ(testing::readFile(path), before);
    EXPECT_FALSE(std::filesystem::exists(dir.path("m.dbt"))) << "no memo file is made";
  }

  std::string memo = testing::readFile(testing::realFixture("test.dbt"));
  testing::writeFile(dir.path("m.dbt"), memo.substr(0, 600));  // cut after block 1
  std::string table = testing::readFile(path);
  // Opening succeeds although the memo file is cut short; the damage appears only when a memo
  // beyond the cut is read.
  auto t = Table::open(path);
  t->goTo(3);  // its memo starts at a block past the end
  EXPECT_THROW(t->fieldValue(3), CorruptFile);
  t->close();
  EXPECT_EQ(testing::readFile(path), table);
  EXPECT_EQ(testing::readFile(dir.path("m.dbt")), memo.substr(0, 600));
}

TEST(BadFiles, ATableLockedForExclusiveUseDoesNotOpen) {
  testing::ScratchDir dir;
  // A copy under another name, so that the holder's handle is the only one open on it.
  testing::writeFile(dir.path("x.dbf"), goodTable(dir));
  // The holder and Table::open run in one process, so the test needs locks that conflict between
  // two open handles and not just between processes.
  DbFile holder(system::systemEnvironment(), dir.path("x.dbf"), DbFile::Mode::kReadWrite);
  ASSERT_TRUE(holder.lock(kLockBase, kLockBase + 1));
  EXPECT_THROW(Table::open(dir.path("x.dbf")), LockedError);
  holder.unlock(kLockBase, kLockBase + 1);
  // The same file opens once the range is free, which shows that the lock alone caused the
  // refusal.
  EXPECT_NO_THROW(Table::open(dir.path("x.dbf")));
}

}  // namespace
}  // namespace kuvo::table
