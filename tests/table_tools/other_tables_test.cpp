// kuvo2-table on what tables others wrote hold, kept exact: date-times with
// milliseconds out and back in byte for byte (and the screen's second
// their rounding), varbinary values as their stored bytes only, bytes the
// code page leaves undefined named once, code-page marks it cannot follow,
// repeated field names, a lost memo file, a table with no fields.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/dbf/table.h"
#include "platform/files/le.h"
#include "platform/values/date_time.h"
#include "support/family_tables.h"
#include "support/run_command.h"
#include "support/table_files.h"

namespace kuvo::testing {
namespace {

const std::string kTool = KUVO2_TABLE_TOOL;

CommandResult tool(const std::string& args) { return runCommand(shellQuoted(kTool) + " " + args); }

std::string records(const std::string& path) {
  const std::string bytes = readFile(path);
  const auto headerLength = table::le16(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 8);
  return bytes.substr(headerLength);
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A Visual FoxPro date-time's bytes.
std::string when(std::int32_t yyyymmdd, std::uint32_t millis) {
  auto t = table::DateTime{yyyymmdd, millis};
  return le32Bytes(table::julianOf(t.date)) + le32Bytes(millis);
}

constexpr std::uint32_t ms(int h, int m, int s, int milli) {
  return static_cast<std::uint32_t>(((h * 60 + m) * 60 + s) * 1000 + milli);
}

// Each stored date-time: what the export writes (exact) and what the
// screen shows (rounded to the nearest second, half up; past 23:59:59.5
// that is the next day).
TEST(ExactValues, DateTimesWithMillisecondsGoOutAndBackExactly) {
  struct Case {
    std::int32_t date;
    std::uint32_t millis;
    const char* exported;
    const char* shown;
  } cases[] = {
      {20240229, 0, "2024-02-29T00:00:00", "29-02-24 00:00:00"},
      {20200506, ms(7, 8, 9, 999), "2020-05-06T07:08:09.999", "06-05-20 07:08:10"},
      {20200506, ms(7, 8, 9, 499), "2020-05-06T07:08:09.499", "06-05-20 07:08:09"},
      {20200506, ms(7, 8, 9, 500), "2020-05-06T07:08:09.500", "06-05-20 07:08:10"},
      {20200506, ms(12, 30, 45, 1), "2020-05-06T12:30:45.001", "06-05-20 12:30:45"},
      {19991231, ms(23, 59, 59, 999), "1999-12-31T23:59:59.999", "01-01-00 00:00:00"},
      {20240228, ms(23, 59, 59, 500), "2024-02-28T23:59:59.500", "29-02-24 00:00:00"},
  };
  ScratchDir dir;
  FamilyTable t;
  t.version = 0x30;
  t.fields = {{"ID", 'I', 4}, {"WHEN", 'T', 8}};
  for (std::size_t i = 0; i < std::size(cases); ++i)
    t.records.push_back({le32Bytes(static_cast<std::uint32_t>(i + 1)), when(cases[i].date, cases[i].millis)});
  t.records.push_back({le32Bytes(99), std::string(8, '\0')});  // the empty date-time
  const std::string full = dir.path("full.dbf"), empty = dir.path("empty.dbf");
  writeFamilyTable(full, t);
  FamilyTable none = t;
  none.records.clear();
  writeFamilyTable(empty, none);

  const std::string csv = dir.path("out.csv");
  const CommandResult out = tool("export " + full + " --output " + csv);
  ASSERT_EQ(out.status, 0) << out.err;
  std::string expected = "ID,WHEN\r\n";
  for (std::size_t i = 0; i < std::size(cases); ++i) expected += std::to_string(i + 1) + "," + cases[i].exported + "\r\n";
  expected += "99,\r\n";
  EXPECT_EQ(readFile(csv), expected);

  // The screen's text of each is the export's value rounded.
  auto table = table::Table::open(full);
  for (const auto& c : cases) {
    EXPECT_EQ(table->fieldValue(2).asText(), c.shown) << c.exported;
    table->skip(1);
  }
  table->close();

  const CommandResult in = tool("import " + empty + " " + csv);
  ASSERT_EQ(in.status, 0) << in.err;
  EXPECT_TRUE(records(empty) == records(full)) << "record bytes differ";

  // The other forms import takes, and what it refuses.
  struct Typed {
    const char* value;
    std::uint32_t millis;  // ~0u: refused
  } typed[] = {{"2020-05-06T07:08:09.5", ms(7, 8, 9, 500)}, {"2020-05-06 07:08:09.04", ms(7, 8, 9, 40)},
               {"2020-05-06T07:08:09", ms(7, 8, 9, 0)},     {"2020-05-06T07:08:09.", ~0u},
               {"2020-05-06T07:08:09.1234", ~0u},           {"2020-05-06T07:08:09.x", ~0u}};
  for (const auto& ty : typed) {
    SCOPED_TRACE(ty.value);
    writeFamilyTable(empty, none);
    writeFile(dir.path("one.csv"), std::string("ID,WHEN\r\n1,") + ty.value + "\r\n");
    const CommandResult r = tool("import " + empty + " " + dir.path("one.csv"));
    if (ty.millis == ~0u) {
      EXPECT_NE(r.status, 0);
      EXPECT_NE(r.err.find("is no date-time"), std::string::npos) << r.err;
      EXPECT_EQ(records(empty), "\x1A");
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(records(empty).substr(5, 8), when(20200506, ty.millis));
  }
}

// A varbinary value is its stored bytes: a short one without the padding
// and the length byte after it.
TEST(ExactValues, VarbinaryExportsOnlyItsStoredBytes) {
  ScratchDir dir;
  FamilyTable t;
  t.version = 0x32;
  t.fields = {{"RAW", 'Q', 6}, {"N", 'C', 1}};
  t.records = {{std::string("\x01\x02\x00\x00\x00\x02", 6), "a"},
               {std::string("\x01\x02\x03\x04\x05\x06", 6), "b"},
               {std::string("\x00\x00\x00\x00\x00\x00", 6), "c"}};
  t.nullFlags = {"\x01", std::string(1, '\0'), "\x01"};  // RAW's length bit: bit 0
  writeFamilyTable(dir.path("q.dbf"), t);
  const CommandResult out = tool("export " + dir.path("q.dbf") + " --format jsonl");
  ASSERT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(out.out, "{\"RAW\":\"AQI=\",\"N\":\"a\"}\n{\"RAW\":\"AQIDBAUG\",\"N\":\"b\"}\n{\"RAW\":\"\",\"N\":\"c\"}\n");
}

// Bytes the code page leaves undefined come out as U+FFFD; the first is
// named on standard error with its record and field, once.
TEST(ExactValues, UndefinedBytesAreNamedOnce) {
  ScratchDir dir;
  FamilyTable t;
  t.version = 0x03;
  t.codePage = 0x03;  // 1252, where 0x81 and 0x8D are undefined
  t.fields = {{"ID", 'C', 2}, {"NAME", 'C', 4}};
  t.records = {{"1 ", "Joan"}, {"2 ", "a\x81" "b "}, {"3 ", "\x8D\x81  "}};
  writeFamilyTable(dir.path("u.dbf"), t);
  const CommandResult out = tool("export " + dir.path("u.dbf"));
  ASSERT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(out.out, "ID,NAME\r\n1,Joan\r\n2,a\xEF\xBF\xBD" "b\r\n3,\xEF\xBF\xBD\xEF\xBF\xBD\r\n");
  EXPECT_NE(out.err.find("record 2, field NAME"), std::string::npos) << out.err;
  EXPECT_EQ(count(out.err, "U+FFFD"), 1u) << out.err;
  EXPECT_EQ(out.err.find("record 3"), std::string::npos) << out.err;

  // Defined bytes alone: not a word.
  t.records = {{"1 ", "Jo\xE0n"}};
  writeFamilyTable(dir.path("d.dbf"), t);
  const CommandResult clean = tool("export " + dir.path("d.dbf"));
  EXPECT_EQ(clean.err, "");
}

// The mark of a code page: followed, or said to be unknown and read as 437.
TEST(ExactValues, InfoNamesTheCodePageOrWhyItIsNotFollowed) {
  struct Case {
    std::uint8_t mark;
    const char* says;
  } cases[] = {{0x65, "code page       866 (mark 0x65)"},
               {0x66, "code page       865 (mark 0x66)"},
               {0x00, "code page       none stated (mark 0x00)"},
               {0x9F, "code page       unknown code page mark 0x9F, read as 437"},
               {0x13, "code page       code page 932 (mark 0x13) is double-byte, which is not shown; read as 437"}};
  for (const auto& c : cases) {
    ScratchDir dir;
    FamilyTable t;
    t.version = 0x03;
    t.codePage = c.mark;
    t.fields = {{"NAME", 'C', 4}};
    t.records = {{"\x80\x81\x82\x83"}};
    writeFamilyTable(dir.path("c.dbf"), t);
    const CommandResult info = tool("info " + dir.path("c.dbf"));
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find(std::string(c.says) + "\n"), std::string::npos) << info.out;
    // The export reads it as the info says, and says so too.
    const CommandResult out = tool("export " + dir.path("c.dbf"));
    ASSERT_EQ(out.status, 0);
    if (c.mark == 0x9F) {
      EXPECT_NE(out.out.find("\xC3\x87\xC3\xBC\xC3\xA9\xC3\xA2"), std::string::npos) << "437's Çüéâ";
      EXPECT_NE(out.err.find("unknown code page mark 0x9F, read as 437"), std::string::npos) << out.err;
    }
  }
}

// One field name twice: both are read; the export calls the second
// NAME_2 (or the next number no field has), and an import of that export
// puts each column back in its own field.
TEST(OtherTables, RepeatedFieldNamesOpenAndGoOutAndBackByNumber) {
  ScratchDir dir;
  FamilyTable t;
  t.version = 0x03;
  t.fields = {{"NAME", 'C', 4}, {"NAME_2", 'C', 2}, {"NAME", 'C', 4}, {"NAME", 'C', 3}};
  t.records = {{"Anna", "x1", "Puig", "Bcn"}, {"Pere", "x2", "Mas ", "Gir"}};
  writeFamilyTable(dir.path("dup.dbf"), t);
  FamilyTable none = t;
  none.records.clear();
  writeFamilyTable(dir.path("empty.dbf"), none);

  auto table = table::Table::open(dir.path("dup.dbf"));
  ASSERT_EQ(table->fieldCount(), 4);
  EXPECT_EQ(table->fieldIndexOf("NAME"), 1) << "a name means the first field of that name";
  EXPECT_EQ(table->fieldValue(3).asText(), "Puig");
  table->close();

  const std::string csv = dir.path("dup.csv");
  const CommandResult out = tool("export " + dir.path("dup.dbf") + " --output " + csv);
  ASSERT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(readFile(csv), "NAME,NAME_2,NAME_3,NAME_4\r\nAnna,x1,Puig,Bcn\r\nPere,x2,Mas,Gir\r\n");
  const CommandResult in = tool("import " + dir.path("empty.dbf") + " " + csv);
  ASSERT_EQ(in.status, 0) << in.err;
  EXPECT_TRUE(records(dir.path("empty.dbf")) == records(dir.path("dup.dbf")));
}

// The memo file is lost: the table is read with empty memos, the file is
// named on standard error, and nothing is written or made.
TEST(OtherTables, ALostMemoFileGivesEmptyMemosAndIsNamed) {
  ScratchDir dir;
  FamilyTable t;
  t.version = 0x83;
  t.memo = FamilyMemo::kDbase3;
  t.fields = {{"NAME", 'C', 4}, {"NOTES", 'M', 10}};
  t.records = {{"Anna", "a memo"}, {"Pere", ""}};
  const std::string path = dir.path("lost.dbf");
  writeFamilyTable(path, t);
  std::filesystem::remove(dir.path("lost.dbt"));
  const std::string before = readFile(path);

  const CommandResult out = tool("export " + path);
  ASSERT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(out.out, "NAME,NOTES\r\nAnna,\r\nPere,\r\n");
  EXPECT_NE(out.err.find("the memo file " + dir.path("lost.dbt") + " is missing"), std::string::npos) << out.err;
  const CommandResult info = tool("info " + path);
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find(dir.path("lost.dbt") + " (missing"), std::string::npos) << info.out;
  writeFile(dir.path("row.csv"), "NAME\r\nJoan\r\n");
  const CommandResult in = tool("import " + path + " " + dir.path("row.csv"));
  EXPECT_NE(in.status, 0);
  EXPECT_NE(in.err.find("is missing"), std::string::npos) << in.err;
  EXPECT_EQ(readFile(path), before);
  EXPECT_FALSE(std::filesystem::exists(dir.path("lost.dbt")));
}

// A shapefile's attribute table with no fields: said so, not "not a
// dBASE table".
TEST(OtherTables, ATableWithNoFieldsSaysSo) {
  ScratchDir dir;
  std::string header(32, '\0');
  header[0] = 0x03;
  header[8] = 33;  // the header: 32 bytes and the end mark
  header[10] = 1;  // a record: its deletion byte
  writeFile(dir.path("none.dbf"), header + "\x0D\x1A");
  const CommandResult info = tool("info " + dir.path("none.dbf"));
  EXPECT_NE(info.status, 0);
  EXPECT_NE(info.err.find("the table has no fields"), std::string::npos) << info.err;
  EXPECT_EQ(info.err.find("not a dBASE table"), std::string::npos) << info.err;
}

}  // namespace
}  // namespace kuvo::testing
