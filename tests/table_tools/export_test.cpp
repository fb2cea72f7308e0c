// kuvo2-table export, run as a user runs it: its CSV read by Python's csv
// module and its JSON Lines by json equal what dbfread reads, value for
// value, on tables of every kind, with deleted records skipped, included
// or alone; in an index's order when one is named; usage errors.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/dbf/create_table.h"
#include "platform/dbf/table.h"
#include "platform/ntx/ntx_order.h"
#include "support/family_tables.h"
#include "support/run_command.h"
#include "support/table_files.h"

namespace kuvo::testing {
namespace {

const std::string kTool = KUVO2_TABLE_TOOL;

// Only the program's path is quoted here. The arguments reach the shell as they are, which lets a
// test add a redirection; paths in them are quoted by the caller where needed.
CommandResult tool(const std::string& args) { return runCommand(shellQuoted(kTool) + " " + args); }

// A copy of the sample with some records deleted.
std::string sampleWithDeleted(const ScratchDir& dir) {
  // The test works on copies, because marking records as deleted writes to the table. The index
  // and the memo file are copied along with it.
  for (const char* f : {"CLIENTS.DBF", "CLIENTS.NTX", "CLIENTS.dbt"})
    std::filesystem::copy_file(std::string(KUVO2_SAMPLE_DIR) + "/" + f, dir.path(f));
  auto t = table::Table::open(dir.path("CLIENTS.DBF"));
  // These include the first and the last of the 300 records, where a loop that skips deleted ones
  // is most easily wrong. The Info test relies on there being four.
  for (std::uint32_t r : {1u, 7u, 150u, 300u}) {
    t->goTo(r);
    t->setDeleted(true);
  }
  return dir.path("CLIENTS.DBF");
}

// A dBASE IV table with its memo file, written here byte by byte.
std::string dbase4Table(const ScratchDir& dir) {
  FamilyTable t;
  t.version = 0x8B;
  t.memo = FamilyMemo::kDbase4;
  // The values in the records below are raw field contents, padded to these widths: "  -12.50"
  // fills the 8 characters of AMOUNT.
  t.fields = {{"NAME", 'C', 10}, {"AMOUNT", 'N', 8, 2}, {"BORN", 'D', 8}, {"OK", 'L', 1}, {"NOTES", 'M', 10}};
  // The rows cover a memo with a line break, quotes and a comma that CSV has to escape, a blank
  // number and date, an unknown logical, a leap day and a memo of 900 bytes.
  t.records = {{"Anna      ", "  -12.50", "19991231", "T", "first memo\r\nsecond line"},
               {"\"Quo\",ted ", "        ", "        ", "?", ""},
               {"Pere      ", "99999.99", "20240229", "F", std::string(900, 'x')}};
  // The row with the quotes and blanks is the deleted one, so it is exported only in the "include"
  // and "only" runs.
  t.deleted = {false, true, false};
  writeFamilyTable(dir.path("d4.dbf"), t);
  return dir.path("d4.dbf");
}

TEST(Export, EqualsWhatDbfreadReadsOnEveryKindOfTable) {
  ScratchDir dir;
  std::vector<std::string> tables = {sampleWithDeleted(dir), dbase4Table(dir)};
  if (writeFoxTables(dir.dir().string())) {
    tables.push_back(dir.path("fox.dbf"));
    tables.push_back(dir.path("vfp.dbf"));
  } else {
    // ADD_FAILURE marks the test as failed but lets it go on, so the other tables are still
    // checked.
    ADD_FAILURE() << "python3-dbf could not write the FoxPro tables";
  }
  for (const auto& entry : std::filesystem::directory_iterator(KUVO2_FIXTURES_DIR))
    if (entry.path().extension() == ".dbf") tables.push_back(entry.path().string());
  const std::string csv = dir.path("out.csv"), jsonl = dir.path("out.jsonl");
  for (const std::string& table : tables) {
    for (const char* deleted : {"skip", "include", "only"}) {
      SCOPED_TRACE(table + " --deleted " + deleted);
      // The table's bytes are kept to show afterwards that the export only read it.
      const std::string before = readFile(table);
      // The CSV is written through --output and the JSON Lines through standard output, so both
      // ways of getting the result are exercised.
      ASSERT_EQ(tool("export " + shellQuoted(table) + " --deleted " + deleted + " --output " + csv).status, 0);
      const CommandResult json =
          tool("export " + shellQuoted(table) + " --format jsonl --deleted " + deleted + " > " + shellQuoted(jsonl));
      ASSERT_EQ(json.status, 0) << json.err;
      const CommandResult check = runCommand("/usr/bin/python3 " KUVO2_SOURCE_DIR "/tests/tools/export_check.py " +
                                             shellQuoted(table) + " " + csv + " " + jsonl + " " + deleted);
      // rfind with position 0 can only match at the start, so this asks whether the script's
      // answer begins with "ok ".
      EXPECT_EQ(check.out.rfind("ok ", 0), 0u) << check.out << check.err;
      // Comparing inside EXPECT_TRUE keeps the binary contents of both files out of the failure
      // message.
      EXPECT_TRUE(readFile(table) == before) << "the export changed the table";
    }
  }
}

TEST(Export, FollowsTheIndexNamedAndKeepsExactDigits) {
  ScratchDir dir;
  const std::string table = sampleWithDeleted(dir);
  const CommandResult result = tool("export " + shellQuoted(table) + " " + dir.path("CLIENTS.NTX") + " --format jsonl");
  ASSERT_EQ(result.status, 0) << result.err;
  // The codes in the index's order, deleted records left out.
  auto t = table::Table::open(table);
  // From here goTop and skip follow the index, so the engine's own walk gives the order that the
  // tool's output must have.
  t->setOrder(table::openNtxIndex(*t, dir.path("CLIENTS.NTX")));
  std::vector<std::string> codes;
  for (t->goTop(); !t->eof(); t->skip(1))
    if (!t->deleted()) codes.push_back(std::string(t->rawField(1)));
  // One object per line, each starting with its code.
  std::vector<std::string> exported;
  for (std::size_t at = 0; at < result.out.size();) {
    const std::size_t end = result.out.find('\n', at);
    // Has to stop the test: with npos, end + 1 would wrap round to 0 and the loop would start
    // again from the first line without end.
    ASSERT_NE(end, std::string::npos) << "a line without its end";
    // The prefix {"CODI":" is 9 characters long, and the 6 after it are the code, compared below
    // with the raw bytes of field 1.
    ASSERT_EQ(result.out.compare(at, 9, "{\"CODI\":\""), 0) << result.out.substr(at, 40);
    exported.push_back(result.out.substr(at + 9, 6));
    at = end + 1;
  }
  EXPECT_EQ(exported, codes);

  // Numbers of every width the field allows, as stored: never through
  // binary floating point.
  table::createTable(dir.path("wide.dbf"), {{"BIG", 'N', 19, 0}, {"FRAC", 'N', 19, 4}, {"SMALL", 'N', 5, 2}});
  auto w = table::Table::open(dir.path("wide.dbf"));
  // The leading blank is the record's deletion mark, not part of BIG. After it come 19, 19 and 5
  // characters, matching the three field widths.
  w->appendRecord(std::string(" 1234567890123456789") + "12345678901234.5678" + "  -.5");
  // The table is closed before the tool, a separate process, opens the file.
  w->close();
  const CommandResult wide = tool("export " + dir.path("wide.dbf") + " --format jsonl");
  // 1234567890123456789 is beyond the 53 bits of a double, which would turn it into
  // 1234567890123456768. "-.5" gains a zero because JSON requires a digit before the point.
  EXPECT_EQ(wide.out, "{\"BIG\":1234567890123456789,\"FRAC\":12345678901234.5678,\"SMALL\":-0.5}\n");
}

TEST(Export, WrongUsageAndMissingTablesSayWhy) {
  // Status 2 stands for wrong usage and 1 for a table that can't be opened. The usage cases name a
  // t.dbf that isn't created here, so the arguments have to be judged before the table is opened.
  struct Case {
    std::string args;
    int status;
    std::string said;  // on standard error
  } cases[] = {
      {"", 2, "usage: kuvo2-table"},
      {"export", 2, "usage:"},
      {"export t.dbf --format xml", 2, "usage:"},
      {"export t.dbf --deleted maybe", 2, "usage:"},
      {"export t.dbf a.ntx b.ntx", 2, "usage:"},
      {"frobnicate t.dbf", 2, "usage:"},
      {"export /nonexistent/t.dbf", 1, "nonexistent"},
      {"info /nonexistent/t.dbf", 1, "nonexistent"},
  };
  for (const Case& c : cases) {
    const CommandResult result = tool(c.args);
    EXPECT_EQ(result.status, c.status) << c.args;
    EXPECT_NE(result.err.find(c.said), std::string::npos) << c.args << ": " << result.err;
    // Standard output must stay empty on an error, so that a script reading the export never takes
    // a message for data.
    EXPECT_EQ(result.out, "") << c.args;
  }
  // Help that was asked for is a success and goes to standard output, unlike the usage text after
  // a mistake.
  const CommandResult help = tool("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("kuvo2-table export TABLE"), std::string::npos);
  EXPECT_EQ(tool("--version").out.rfind("kuvo2-table ", 0), 0u);
}

TEST(Info, SaysWhatTheTableIs) {
  ScratchDir dir;
  const std::string table = sampleWithDeleted(dir);
  const CommandResult text = tool("info " + table);
  ASSERT_EQ(text.status, 0) << text.err;
  // 300 records less the four that sampleWithDeleted marks leaves 296.
  EXPECT_NE(text.out.find("300 (296 live, 4 deleted)"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("dBASE III (version byte 0x83)"), std::string::npos) << text.out;
  // The JSON read by Python's json: the facts a script needs.
  const CommandResult json = tool("info " + table + " --json > " + dir.path("info.json"));
  ASSERT_EQ(json.status, 0);
  // The script prints the facts on one line, so a single comparison covers them all. The [3] at
  // its end picks the fourth field, SALDO.
  const std::string facts = runPython(
      "import json, sys\n"
      "i = json.load(open(sys.argv[1]))\n"
      "print(i['kind'], i['records'], i['live'], i['deleted'], i['record_length'], i['memo']['kind'],\n"
      "      i['memo']['block_size'], i['index_flag'], [(f['name'], f['type'], f['width'], f['decimals']) for f in i['fields']][3])\n",
      dir.path("info.json"));
  EXPECT_EQ(facts, "dBASE III 300 296 4 80 dBASE III .dbt 512 False ('SALDO', 'N', 10, 2)\n");

  // These checks run only when the FoxPro tables could be written; the export test is the one that
  // reports when they could not.
  if (writeFoxTables(dir.dir().string())) {
    const CommandResult vfp = tool("info " + dir.path("vfp.dbf"));
    EXPECT_NE(vfp.out.find("Visual FoxPro"), std::string::npos) << vfp.out;
    EXPECT_NE(vfp.out.find("FoxPro .fpt"), std::string::npos) << vfp.out;
    EXPECT_NE(vfp.out.find("nullable"), std::string::npos) << vfp.out;
    EXPECT_NE(vfp.out.find("code page       1252"), std::string::npos) << vfp.out;
  }
}

}  // namespace
}  // namespace kuvo::testing
