/*
 * Checks what Table::copyTo writes and what it must leave alone, using real files in a scratch
 * directory. Each test makes or opens a table there, copies it to a target path and then reads the
 * files back from disk. The first two compare the copy with its source, the others pin down
 * refusal, failure and a link as the target.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "platform/table/create_table.h"
#include "platform/table/db_file.h"
#include "platform/table/errors.h"
#include "platform/table/table.h"
#include "support/table_files.h"

namespace kuvo::table {
namespace {

TEST(Copy, EveryRecordWithDeletedMarksAndMemos) {
  testing::ScratchDir dir;
  std::string path = dir.path("t.dbf");
  testing::writeFile(path, testing::readFile(testing::realFixture("test.dbf")));
  testing::writeFile(dir.path("t.dbt"), testing::readFile(testing::realFixture("test.dbt")));
  ::chmod(path.c_str(), 0640);
  auto t = Table::open(path);
  t->goTo(3);
  t->copyTo(dir.path("t.bak"));
  EXPECT_EQ(t->recno(), 3u) << "the position is kept";

  // The backup's memo may not be t.dbt: that name belongs to the open table.
  EXPECT_EQ(testing::readFile(dir.path("t.dbt")), testing::readFile(testing::realFixture("test.dbt")));
  // The memo's name is the whole target name plus ".dbt". This is an ASSERT because the copy
  // opened next has memos to read.
  ASSERT_TRUE(std::filesystem::exists(dir.path("t.bak.dbt")));
  auto copy = Table::open(dir.path("t.bak"));
  EXPECT_EQ(copy->recordCount(), 3u);
  EXPECT_EQ(testing::canonicalDump(*copy), testing::canonicalDump(*t));
  copy->goTo(2);
  EXPECT_TRUE(copy->deleted());
  struct stat st{};
  ::stat(dir.path("t.bak").c_str(), &st);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the copy has the table's permissions";
}

TEST(Copy, ReplacesAnOldBackupAndReadsBackIndependently) {
  testing::ScratchDir dir;
  std::string path = dir.path("c.dbf");
  createTable(path, {{"NAME", 'C', 12}, {"N", 'N', 4}, {"NOTE", 'M', 10}});
  auto t = Table::open(path);
  for (int i = 0; i < 300; ++i) {
    t->appendBlank();
    t->storeField(1, Value::text("row " + std::to_string(i)));
    t->storeField(2, Value::number(i));
    // Memos land on i = 0, 7, ... 294, so 43 of the 300 records have one and the rest keep a blank
    // memo field.
    if (i % 7 == 0) t->storeField(3, Value::memo("memo " + std::to_string(i)));
  }
  testing::writeFile(dir.path("c.bak"), "an old backup");
  t->copyTo(dir.path("c.bak"));
  EXPECT_EQ(testing::independentDump(dir.path("c.bak")), testing::canonicalDump(*t));
}

TEST(Copy, RefusesToReplaceAFileOfTheOpenTable) {
  testing::ScratchDir dir;
  // The table itself is named x.bak, so the copy's target is its own source.
  std::string path = dir.path("x.bak");
  createTable(path, {{"A", 'C', 3}});
  auto t = Table::open(path);
  t->appendBlank();
  std::string before = testing::readFile(path);
  EXPECT_THROW(t->copyTo(path), StoreRefused);
  EXPECT_EQ(testing::readFile(path), before);
  for (const auto& e : std::filesystem::directory_iterator(dir.dir()))
    EXPECT_EQ(e.path().filename().string().rfind(".kuvo2-", 0), std::string::npos) << "temporary file left";
}

TEST(Copy, AFailedCopyLeavesTheOldBackupIntact) {
  testing::ScratchDir dir;
  std::string path = dir.path("f.dbf");
  createTable(path, {{"A", 'C', 3}});
  auto t = Table::open(path);
  for (int i = 0; i < 10; ++i) t->appendBlank();
  testing::writeFile(dir.path("f.bak"), "old backup");
  for (FileOp failing : {FileOp::kWrite, FileOp::kRename, FileOp::kSync}) {
    // The lambda holds `failing` by reference, so the hook has to be cleared before the round
    // ends.
    setFaultHook([&](FileOp op) { return op == failing; });
    EXPECT_THROW(t->copyTo(dir.path("f.bak")), IoError);
    setFaultHook({});
    EXPECT_EQ(testing::readFile(dir.path("f.bak")), "old backup");
    int files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.dir())) ++files;
    // The two are f.dbf and f.bak; without a memo field there is no memo file to count.
    EXPECT_EQ(files, 2) << "no temporary file may be left";
  }
}

TEST(Copy, ASymbolicLinkTargetIsReplacedNotFollowed) {
  testing::ScratchDir dir;
  std::string path = dir.path("s.dbf");
  createTable(path, {{"A", 'C', 3}});
  auto t = Table::open(path);
  t->appendBlank();
  testing::writeFile(dir.path("precious"), "keep me");
  std::filesystem::create_symlink(dir.path("precious"), dir.path("s.bak"));
  t->copyTo(dir.path("s.bak"));
  EXPECT_EQ(testing::readFile(dir.path("precious")), "keep me");
  // is_symlink looks at the name itself, so this shows that a file has taken the link's place.
  EXPECT_FALSE(std::filesystem::is_symlink(dir.path("s.bak")));
  EXPECT_EQ(Table::open(dir.path("s.bak"))->recordCount(), 1u);
}

}  // namespace
}  // namespace kuvo::table
