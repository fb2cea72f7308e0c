// kuvo2-table import: an export imported into an empty copy of its table
// gives the same records byte for byte; the first row that does not fit
// stops the import with its line and field named and nothing written; the
// named indexes follow every appended record.
#include <gtest/gtest.h>

#include "platform/dbf/create_table.h"
#include "platform/dbf/table.h"
#include "platform/files/le.h"
#include "platform/ntx/ntx_build.h"
#include "platform/ntx/ntx_check.h"
#include "support/family_tables.h"
#include "support/run_command.h"
#include "support/table_files.h"

namespace kuvo::testing {
namespace {

// Runs the table tool as a separate process on scratch files and judges it by exit status, printed
// text and the bytes left on disk. Each test builds its own Tables fixture, which writes the
// tables through the library and lets its handle go out of scope before the tool starts. The first
// test goes from the full table through a CSV into the empty one. The other two import
// hand-written CSV text into the full table, so there are existing records to preserve or extend.
const std::string kTool = KUVO2_TABLE_TOOL;

CommandResult tool(const std::string& args) { return runCommand(shellQuoted(kTool) + " " + args); }

// The record area of a table file: what follows its header.
std::string records(const std::string& path) {
  // The file must hold at least ten bytes, since the length is read at offset 8 without a size
  // check.
  const std::string bytes = readFile(path);
  const auto headerLength = table::le16(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 8);
  // Deletion flags and whatever follows the last record stay in the comparison; header differences
  // drop out.
  return bytes.substr(headerLength);
}

const std::vector<table::FieldSpec> kFields = {{"NAME", 'C', 12}, {"AMOUNT", 'N', 10, 3}, {"BORN", 'D', 8},
                                               {"OK", 'L', 1},    {"NOTES", 'M', 10},     {"CITY", 'C', 10}};

// A table with every kind of value, some deleted, some memos; its empty
// twin beside it.
struct Tables {
  // Declared first because members are initialised in declaration order and the two paths below
  // are made from it.
  ScratchDir dir;
  std::string full = dir.path("full.dbf"), empty = dir.path("empty.dbf");
  Tables() {
    table::createTable(full, kFields);
    table::createTable(empty, kFields);
    auto t = table::Table::open(full);
    struct Row {
      const char* name;
      const char* amount;  // "" blank
      std::int32_t born;
      const char* ok;      // "T", "F" or " "
      const char* notes;
      bool deleted;
    } rows[] = {
        {"Anna Puig", "1234.5", 19991231, "T", "first line\r\nsecond, \"quoted\"", false},
        {"\xA5" "U\xA4" "EZ, Pau", "-0.125", 0, "F", "", true},  // ÑUñEZ in code page 437
        {"", "", 0, " ", "", false},
        {"Carme", "999999.999", 20240229, "T", "x", false},
    };
    // Field numbers are 1-based in the order of kFields. Values that stand for blank are skipped,
    // so those fields keep what appendBlank left; CITY is never stored.
    for (const Row& r : rows) {
      t->appendBlank();
      t->storeField(1, table::Value::text(r.name));
      if (*r.amount) t->storeField(2, table::Value::number(*table::Decimal::parse(r.amount)));
      if (r.born) t->storeField(3, table::Value::date(r.born));
      if (*r.ok != ' ') t->storeField(4, table::Value::logical(*r.ok == 'T'));
      if (*r.notes) t->storeField(5, table::Value::memo(r.notes));
      if (r.deleted) t->setDeleted(true);
      t->unlockRecord();
    }
  }
};

TEST(Import, AnExportImportedIntoAnEmptyCopyGivesTheSameRecords) {
  Tables s;
  const std::string csv = s.dir.path("all.csv");
  // The second row is marked deleted, so deleted records must be included for the import to report
  // four.
  ASSERT_EQ(tool("export " + s.full + " --deleted include --output " + csv).status, 0);
  const CommandResult result = tool("import " + s.empty + " " + csv);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("4 records appended"), std::string::npos) << result.out;
  EXPECT_TRUE(records(s.empty) == records(s.full));
  // The memo files are compared whole, so block placement has to agree as well as the texts.
  EXPECT_TRUE(readFile(s.dir.path("empty.dbt")) == readFile(s.dir.path("full.dbt")));
}

TEST(Import, TheFirstBadRowStopsItNamingLineAndFieldWithNothingWritten) {
  struct Case {
    const char* csv;
    const char* said;
  } cases[] = {
      {"NAME,AMOUNT\nok,1\nmuch too long name,2\n", "line 3, field NAME"},
      {"NAME,AMOUNT\nok,1.0005\n", "line 2, field AMOUNT: \"1.0005\" has more decimals"},
      {"NAME,AMOUNT\nok,12345678\n", "line 2, field AMOUNT: \"12345678\" does not fit"},
      {"NAME,AMOUNT\nok,12a\n", "line 2, field AMOUNT: \"12a\" is no number"},
      {"NAME,BORN\nok,2023-02-29\n", "line 2, field BORN: \"2023-02-29\" is no date"},
      {"NAME,BORN\nok,31-12-99\n", "line 2, field BORN"},
      {"NAME,OK\nok,maybe\n", "line 2, field OK: \"maybe\" is no logical"},
      {"NAME\n\xE2\x82\xAC uro\n", "line 2, field NAME: the character \"\xE2\x82\xAC\" is not in the table's code page"},
      {"NAME\n\xFF\xFE\n", "line 2, field NAME: the text is no UTF-8"},
      {"NAME,AMOUNT\nok,1\n\"open,2\n", "line 3: a quoted field is never closed"},
      {"NAME,AMOUNT\nok,1\nx,2,3\n", "line 3: 3 values for 2 columns"},
      {"NAME,PRICE\nok,1\n", "line 1: the table has no field \"PRICE\""},
      {"NAME,name\nok,1\n", "line 1: \"name\" is named twice"},
      {"NAME,\"NOTES\"\n\"multi\nline\",ok\nx\"y,2\n", "line 4: a quote inside a field"},
  };
  for (const Case& c : cases) {
    // A fresh fixture for each case keeps one case's damage from reaching the next.
    Tables s;
    const std::string csv = s.dir.path("bad.csv");
    writeFile(csv, c.csv);
    const std::string table = readFile(s.full), memo = readFile(s.dir.path("full.dbt"));
    const CommandResult result = tool("import " + s.full + " " + csv);
    EXPECT_EQ(result.status, 1) << c.csv;
    EXPECT_NE(result.err.find(c.said), std::string::npos) << c.csv << "\n" << result.err;
    EXPECT_NE(result.err.find("nothing was imported"), std::string::npos) << result.err;
    // Several cases put a good row before the bad one, so unchanged bytes also show that the
    // earlier row was not left behind.
    EXPECT_TRUE(readFile(s.full) == table) << c.csv;
    EXPECT_TRUE(readFile(s.dir.path("full.dbt")) == memo) << c.csv;
  }
}

TEST(Import, TheNamedIndexesFollowEveryRecordAndASubsetLeavesTheRestBlank) {
  Tables s;
  {
    // The inner scope ends this handle before the tool opens the same table. Both indexes start
    // with the fixture's four records.
    auto t = table::Table::open(s.full);
    table::createNtxIndex(*t, "NAME", s.dir.path("name.ntx"), false);
    table::createNtxIndex(*t, "CITY + NAME", s.dir.path("city.ntx"), false);
  }
  const std::string csv = s.dir.path("rows.csv");
  // Covers a byte order mark, header names in another case, CRLF line ends, a comma inside quotes
  // and an empty CITY. The literals are split because a following c or a would be read as part of
  // the hex escape.
  writeFile(csv, "\xEF\xBB\xBF" "city,Name\r\nGirona,\"Zoe, last\"\r\n,A first\r\n\"Vic\",\xC3\x91" "al\r\n");
  // Names as a user types them, in the table's folder.
  const CommandResult result = runCommand("cd " + shellQuoted(s.dir.dir().string()) + " && " + shellQuoted(kTool) +
                                          " import full.dbf rows.csv name.ntx CITY.NTX");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("3 records appended"), std::string::npos) << result.out;
  auto t = table::Table::open(s.full);
  EXPECT_EQ(t->recordCount(), 7u);
  // Four fixture records plus the third CSV row make record 7.
  t->goTo(7);
  // Two UTF-8 bytes become one, so nine spaces fill the 12-byte field.
  EXPECT_EQ(std::string(t->rawField(1)), "\xA5" "al         ");  // Ñal in code page 437
  EXPECT_EQ(std::string(t->rawField(6)), "Vic       ");
  EXPECT_EQ(std::string(t->rawField(2)), "          ");  // not named: blank
  for (const char* index : {"name.ntx", "city.ntx"}) {
    const table::CheckReport report = table::checkNtxIndex(*t, s.dir.path(index));
    EXPECT_TRUE(report.ok()) << index << ": " << (report.problems.empty() ? "" : report.problems.front());
    // Seven keys for seven records: the deleted record 2 keeps its key too.
    EXPECT_EQ(report.keys, 7u) << index;
  }
}

}  // namespace
}  // namespace kuvo::testing
