// Memo fields and memo files that lie: a field too narrow for a pointer, a
// header pointing past the end, pointers that are no block of the file.
// Each is reported or refused; nothing is written past a field or a file.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/dbf/create_table.h"
#include "platform/files/errors.h"
#include "platform/files/le.h"
#include "platform/dbf/table.h"
#include "support/table_files.h"

namespace kuvo::table {
namespace {

// A table NAME C10, CITY C10 (or NOTE M10), two records, with a memo file.
struct MemoTable {
  testing::ScratchDir dir;
  std::string path = dir.path("m.dbf");
  std::string memo = dir.path("m.dbt");
  MemoTable() {
    createTable(path, {{"NAME", 'C', 10}, {"CITY", 'C', 10}, {"NOTE", 'M', 10}});
    auto t = Table::open(path);
    for (const char* name : {"ONE", "TWO"}) {
      t->appendBlank();
      t->storeField(1, Value::text(name));
      t->storeField(3, Value::memo(std::string("memo of ") + name));
    }
  }
  // Writes `text` (10 characters) into NOTE of record `r`, behind the engine's back.
  void pointer(std::uint32_t r, const std::string& text) {
    std::string bytes = testing::readFile(path);
    const std::size_t headerLength = le16(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 8);
    bytes.replace(headerLength + (r - 1) * 31 + 21, 10, text);
    testing::writeFile(path, bytes);
  }
};

TEST(Memo, AFieldNarrowerThanAPointerIsReadOnly) {
  // NOTE M4 in a table marked as having memos: storing would write ten
  // bytes into four and over the next record.
  testing::ScratchDir dir;
  const std::string path = dir.path("n.dbf");
  createTable(path, {{"NAME", 'C', 10}, {"CITY", 'C', 10}, {"NOTE", 'C', 4}});
  {
    auto t = Table::open(path);
    t->appendBlank();
    t->appendBlank();
    t->goTo(2);
    t->storeField(1, Value::text("SECOND"));
  }
  std::string bytes = testing::readFile(path);
  bytes[0] = '\x83';
  bytes[32 + 2 * 32 + 11] = 'M';  // the third descriptor's type
  testing::writeFile(path, bytes);
  createTable(dir.path("other.dbf"), {{"NOTE", 'M', 10}});
  std::filesystem::rename(dir.path("other.dbt"), dir.path("n.dbt"));

  auto t = Table::open(path);
  EXPECT_FALSE(t->fieldDesc(3).writable);
  t->goTo(1);
  EXPECT_THROW(t->storeField(3, Value::memo("text")), StoreRefused);
  t.reset();
  EXPECT_EQ(testing::readFile(path), bytes);
}

TEST(Memo, ANextFreeBlockPastTheEndIsDamageAndNothingIsWritten) {
  MemoTable m;
  std::string memo = testing::readFile(m.memo);
  putLe32(reinterpret_cast<std::uint8_t*>(memo.data()), 0x7FFFFFFF);
  testing::writeFile(m.memo, memo);
  const std::string table = testing::readFile(m.path);
  auto t = Table::open(m.path);
  t->goTo(1);
  try {
    t->storeField(3, Value::memo("new text"));
    ADD_FAILURE() << "stored";
  } catch (const CorruptFile& e) {
    EXPECT_NE(std::string(e.what()).find("m.dbt"), std::string::npos) << e.what();
  }
  t.reset();
  EXPECT_EQ(testing::readFile(m.memo), memo);
  EXPECT_EQ(std::filesystem::file_size(m.memo), memo.size());
  EXPECT_EQ(testing::readFile(m.path), table);
}

TEST(Memo, OnlyAPlainBlockNumberInsideTheFileIsAPointer) {
  MemoTable m;
  struct Case {
    const char* text;
    bool damaged;
    const char* memo;  // what record 1's NOTE reads when not damaged
  } cases[] = {
      {"         1", false, "memo of ONE"},  // space-padded
      {"0000000001", false, "memo of ONE"},  // zero-padded
      {"1         ", false, "memo of ONE"},
      {"          ", false, ""},
      {"0000000000", false, ""},
      {"4294967297", true, nullptr},  // 2^32 + 1 would wrap to block 1
      {"        -1", true, nullptr},
      {"       1x2", true, nullptr},
      {"      1 2 ", true, nullptr},
      {"     99999", true, nullptr},  // past the end of the memo file
  };
  for (const Case& c : cases) {
    m.pointer(1, c.text);
    auto t = Table::open(m.path);
    t->goTo(1);
    EXPECT_EQ(t->fieldDamaged(3), c.damaged) << '"' << c.text << '"';
    if (c.damaged) {
      EXPECT_THROW(t->fieldValue(3), CorruptFile) << '"' << c.text << '"';
    } else {
      EXPECT_EQ(t->fieldValue(3).asText(), c.memo) << '"' << c.text << '"';
    }
  }
}

TEST(Memo, ANewMemoCanBeStoredOverADamagedPointer) {
  MemoTable m;
  m.pointer(1, "     99999");
  auto t = Table::open(m.path);
  t->goTo(1);
  t->storeField(3, Value::memo("fresh"));
  EXPECT_FALSE(t->fieldDamaged(3));
  EXPECT_EQ(t->fieldValue(3).asText(), "fresh");
  t->goTo(2);
  EXPECT_EQ(t->fieldValue(3).asText(), "memo of TWO");
}

TEST(Memo, ABackupCarriesAnUnreadableMemoOverEmptyAndSaysWhich) {
  MemoTable m;
  m.pointer(1, "     99999");
  auto t = Table::open(m.path);
  // Without a list to report to, the copy refuses, as before.
  EXPECT_THROW(t->copyTo(m.dir.path("strict.bak")), CorruptFile);
  std::vector<std::string> unreadable;
  CopyOptions options;
  options.unreadableMemos = &unreadable;
  t->copyTo(m.dir.path("m.bak"), options);
  ASSERT_EQ(unreadable.size(), 1u);
  EXPECT_NE(unreadable[0].find("record 1, field NOTE"), std::string::npos) << unreadable[0];
  auto copy = Table::open(m.dir.path("m.bak"));
  ASSERT_EQ(copy->recordCount(), 2u);
  copy->goTo(1);
  EXPECT_EQ(copy->rawField(1), "ONE       ");
  EXPECT_EQ(copy->fieldValue(3).asText(), "");
  copy->goTo(2);
  EXPECT_EQ(copy->fieldValue(3).asText(), "memo of TWO");
}

}  // namespace
}  // namespace kuvo::table
