// The tools' command lines as a user types them: "-" for standard input and
// output, --help after any command, --opt=value, usage errors that name the
// word at fault with the usage line and status 2, file errors with the
// system's reason, -q, export --fields, and dump's keys in the table's code
// page.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/dbf/create_table.h"
#include "platform/dbf/table.h"
#include "platform/ntx/ntx_build.h"
#include "support/run_command.h"
#include "support/table_files.h"

namespace kuvo::testing {
namespace {

const std::string kTable = KUVO2_TABLE_TOOL;
const std::string kIndex = KUVO2_INDEX;

CommandResult table(const std::string& args) { return runCommand(shellQuoted(kTable) + " " + args); }
CommandResult index(const std::string& args) { return runCommand(shellQuoted(kIndex) + " " + args); }

// The sample table and its index, in `dir`.
std::string sample(const ScratchDir& dir) {
  for (const char* f : {"CLIENTS.DBF", "CLIENTS.NTX", "CLIENTS.dbt"})
    std::filesystem::copy_file(std::string(KUVO2_SAMPLE_DIR) + "/" + f, dir.path(f));
  return dir.path("CLIENTS.DBF");
}

TEST(ToolCommandLine, UsageErrorsNameTheWordAndGiveTheUsageLine) {
  ScratchDir dir;
  const std::string t = sample(dir);
  struct Case {
    CommandResult (*run)(const std::string&);
    std::string args;
    std::string named;  // what standard error must name
    const char* usage;  // the usage line it must give
  } cases[] = {
      {table, "export " + t + " --format xml", "--format xml: not one of csv, jsonl", "usage: kuvo2-table export TABLE"},
      {table, "export " + t + " --format=jsonl2", "--format jsonl2", "usage: kuvo2-table export TABLE"},
      {table, "export " + t + " -d ';'", "-d: no such option", "usage: kuvo2-table export TABLE"},
      {table, "export " + t + " --deleted=maybe", "--deleted maybe", "usage: kuvo2-table export"},
      {table, "export " + t + " --output", "--output: a value must follow it", "usage: kuvo2-table export"},
      {table, "export " + t + " a.ntx b.ntx", "b.ntx: one word too many", "usage: kuvo2-table export"},
      {table, "export " + t + " --fields NOM,NOPE", "the table has no field \"NOPE\"", "usage: kuvo2-table export"},
      {table, "info " + t + " --json=yes", "--json=yes: --json takes no value", "usage: kuvo2-table info"},
      {table, "import " + t, "FILE.csv missing", "usage: kuvo2-table import"},
      {table, "frobnicate " + t, "frobnicate: no such command", "usage: kuvo2-table info"},
      {index, "create " + t + " NOM", "INDEX missing", "usage: kuvo2-index create"},
      {index, "check " + t + " --uniq x.ntx", "--uniq: no such option", "usage: kuvo2-index check"},
      {index, "dump", "INDEX missing", "usage: kuvo2-index dump"},
  };
  for (const Case& c : cases) {
    const CommandResult r = c.run(c.args);
    SCOPED_TRACE(c.args + "\n" + r.err);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.named), std::string::npos);
    EXPECT_NE(r.err.find(c.usage), std::string::npos);
    EXPECT_EQ(r.out, "");
  }
}

TEST(ToolCommandLine, EveryCommandAnswersHelp) {
  struct Case {
    CommandResult (*run)(const std::string&);
    const char* args;
    const char* usage;
  } cases[] = {
      {table, "info --help", "usage: kuvo2-table info TABLE"},
      {table, "export --help", "usage: kuvo2-table export TABLE"},
      {table, "export T.DBF -h", "usage: kuvo2-table export TABLE"},
      {table, "import --help", "usage: kuvo2-table import TABLE FILE.csv|-"},
      {table, "pack --help", "usage: kuvo2-table pack TABLE"},
      {index, "create --help", "usage: kuvo2-index create TABLE EXPRESSION INDEX"},
      {index, "reindex --help", "usage: kuvo2-index reindex"},
      {index, "check --help", "usage: kuvo2-index check"},
      {index, "dump --help", "usage: kuvo2-index dump"},
  };
  for (const Case& c : cases) {
    const CommandResult r = c.run(c.args);
    SCOPED_TRACE(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind(c.usage, 0), 0u) << r.out;
    EXPECT_NE(r.out.find("Exit status"), std::string::npos) << r.out;
  }
  // After "--" the word is a name: a table called --help is looked for.
  const CommandResult named = table("info -- --help");
  EXPECT_EQ(named.status, 1);
  EXPECT_NE(named.err.find("--help"), std::string::npos) << named.err;
}

TEST(ToolCommandLine, DashIsStandardInputAndOutput) {
  ScratchDir dir;
  const std::string t = sample(dir);
  // --output - and no --output give the same bytes, and no file "-".
  const CommandResult plain = table("export " + t + " --fields CODI,NOM");
  const CommandResult dashed = runCommand("cd " + shellQuoted(dir.dir().string()) + " && " + shellQuoted(kTable) +
                                          " export CLIENTS.DBF --output=- --fields=codi,nom");
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(dashed.status, 0) << dashed.err;
  EXPECT_EQ(plain.out, dashed.out);
  EXPECT_FALSE(std::filesystem::exists(dir.path("-")));
  EXPECT_EQ(dashed.err, "") << "standard output gets no count line";
  // --fields chooses the columns and their order.
  EXPECT_EQ(plain.out.substr(0, plain.out.find('\n')), "CODI,NOM\r");
  const CommandResult reversed = table("export " + t + " --fields NOM,CODI --format jsonl");
  EXPECT_EQ(reversed.out.substr(0, reversed.out.find('}') + 1), "{\"NOM\":\"IBA\xC3\x91" "EZ SOLER, PAU\",\"CODI\":\"C00001\"}")
      << reversed.out.substr(0, 80);

  // Rows piped into import -, its index kept.
  const CommandResult piped =
      runCommand("printf 'CODI,NOM\\r\\n999001,ZZ PIPED\\r\\n' | " + shellQuoted(kTable) + " import " + shellQuoted(t) +
                 " - " + shellQuoted(dir.path("CLIENTS.NTX")));
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_NE(piped.out.find(": 1 record appended"), std::string::npos) << piped.out;
  EXPECT_EQ(index("check " + t + " " + dir.path("CLIENTS.NTX")).status, 0);
  EXPECT_EQ(table::Table::open(t)->recordCount(), 301u);

  // -q: the work done, the summary left out.
  const CommandResult quiet = runCommand("printf 'CODI\\r\\n999002\\r\\n' | " + shellQuoted(kTable) + " import -q " +
                                         shellQuoted(t) + " - " + shellQuoted(dir.path("CLIENTS.NTX")));
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out + quiet.err, "");
  EXPECT_EQ(table::Table::open(t)->recordCount(), 302u);
  const CommandResult quietCheck = index("check -q " + t + " " + dir.path("CLIENTS.NTX"));
  EXPECT_EQ(quietCheck.status, 0);
  EXPECT_EQ(quietCheck.out, "");
  const CommandResult quietPack = table("pack --quiet " + t + " " + dir.path("CLIENTS.NTX"));
  EXPECT_EQ(quietPack.status, 0) << quietPack.err;
  EXPECT_EQ(quietPack.out, "");
}

TEST(ToolCommandLine, FileErrorsGiveTheSystemsReason) {
  ScratchDir dir;
  const std::string t = sample(dir);
  struct Case {
    std::string args;
    const char* reason;
  } cases[] = {
      {"export " + t + " --output /nonexistent/x.csv", "No such file or directory"},
      {"import " + t + " /nonexistent/x.csv", "No such file or directory"},
      {"import " + t + " " + dir.dir().string(), "folder"},
      {"info /nonexistent/t.dbf", "nonexistent"},
  };
  for (const Case& c : cases) {
    const CommandResult r = table(c.args);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.args << ": " << r.err;
  }
}

TEST(ToolCommandLine, DumpShowsKeysInTheTablesCodePage) {
  ScratchDir dir;
  const std::string t = sample(dir);
  // The sample states no code page: 437, where 0x90 is É.
  const CommandResult keys = index("dump " + t + " " + dir.path("CLIENTS.NTX"));
  ASSERT_EQ(keys.status, 0) << keys.err;
  EXPECT_NE(keys.out.find("BOSCH P\xC3\x89REZ, RAMIRO"), std::string::npos) << keys.out.substr(0, 400);
  EXPECT_EQ(keys.out.find("\\x90"), std::string::npos);
  EXPECT_NE(keys.out.find("\n300 keys\n"), std::string::npos);
}

// check names the command that repairs the index: reindex when its header
// still holds the key expression, which the advice then fixes; create when
// there is no header to read.
TEST(ToolCommandLine, CheckAdvisesTheCommandThatRepairsTheIndex) {
  ScratchDir dir;
  const std::string t = sample(dir);
  {
    auto open = table::Table::open(t);  // no index open: CLIENTS.NTX misses the record
    open->appendRecord(std::string(open->header().recordLength, ' '));
  }
  const std::string in = "cd " + shellQuoted(dir.dir().string()) + " && " + shellQuoted(kIndex);
  const CommandResult damaged = runCommand(in + " check CLIENTS.DBF CLIENTS.NTX");
  EXPECT_EQ(damaged.status, 1);
  EXPECT_NE(damaged.out.find("DAMAGED; rebuild it with: kuvo2-index reindex CLIENTS.DBF CLIENTS.NTX"), std::string::npos)
      << damaged.out;
  ASSERT_EQ(runCommand(in + " reindex CLIENTS.DBF CLIENTS.NTX").status, 0);
  EXPECT_EQ(runCommand(in + " check CLIENTS.DBF CLIENTS.NTX").status, 0);

  writeFile(dir.path("EMPTY.NTX"), "");
  const CommandResult headless = runCommand(in + " check CLIENTS.DBF EMPTY.NTX");
  EXPECT_EQ(headless.status, 1);
  EXPECT_NE(headless.out.find("kuvo2-index create CLIENTS.DBF EXPRESSION EMPTY.NTX"), std::string::npos) << headless.out;
}

// pack and import refuse while an index of the table lies beside it
// unnamed, changing nothing; --only-named goes on and names the indexes it
// left stale with the command that rebuilds them. An index of another
// table beside it does not count.
TEST(ToolCommandLine, UnnamedIndexesBesideTheTableAreNotLeftStaleUnasked) {
  ScratchDir dir;
  const std::string t = sample(dir);
  {
    auto open = table::Table::open(t);
    table::createNtxIndex(*open, "SALDO", dir.path("SALDO.NTX"), false);
    open->goTo(5);
    open->setDeleted(true);
  }
  ScratchDir other;
  table::createTable(other.path("O.DBF"), {{"ALTRE", 'C', 4}});
  table::createNtxIndex(*table::Table::open(other.path("O.DBF")), "ALTRE", dir.path("ALTRE.NTX"), false);
  const std::string csv = dir.path("rows.csv");
  writeFile(csv, "CODI,NOM\n999001,ZZ NEW\n");
  const std::string in = "cd " + shellQuoted(dir.dir().string()) + " && " + shellQuoted(kTable);

  struct Case {
    std::string args;
    const char* listed;
  } refusals[] = {
      {" import CLIENTS.DBF rows.csv", "would be left stale by the import: CLIENTS.NTX, SALDO.NTX"},
      {" import CLIENTS.DBF rows.csv clients.ntx", "an index of the table beside it, not named, would be left stale by the import: SALDO.NTX"},
      {" pack CLIENTS.DBF CLIENTS.NTX", "would be left stale by the pack: SALDO.NTX"},
  };
  for (const Case& c : refusals) {
    const std::string before = readFile(t) + readFile(dir.path("CLIENTS.NTX")) + readFile(dir.path("SALDO.NTX"));
    const CommandResult r = runCommand(in + c.args);
    SCOPED_TRACE(c.args + "\n" + r.err);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.listed), std::string::npos);
    EXPECT_NE(r.err.find("--only-named"), std::string::npos);
    EXPECT_EQ(r.err.find("ALTRE"), std::string::npos);
    EXPECT_EQ(readFile(t) + readFile(dir.path("CLIENTS.NTX")) + readFile(dir.path("SALDO.NTX")), before);
  }

  // Going on: the named index kept, the other told as stale.
  const CommandResult imported = runCommand(in + " import --only-named CLIENTS.DBF rows.csv CLIENTS.NTX");
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_NE(imported.err.find("SALDO.NTX was not kept and is now stale; rebuild it: kuvo2-index reindex CLIENTS.DBF SALDO.NTX"),
            std::string::npos)
      << imported.err;
  EXPECT_EQ(index("check " + t + " " + dir.path("CLIENTS.NTX")).status, 0);
  EXPECT_NE(index("check " + t + " " + dir.path("SALDO.NTX")).status, 0) << "it was left stale, as said";
  ASSERT_EQ(index("reindex " + t + " " + dir.path("SALDO.NTX")).status, 0);

  // All named: nothing to refuse, nothing told.
  const CommandResult packed = runCommand(in + " pack CLIENTS.DBF CLIENTS.NTX SALDO.NTX");
  ASSERT_EQ(packed.status, 0) << packed.err;
  EXPECT_EQ(packed.err, "");
  EXPECT_NE(packed.out.find("300 records kept, 1 deleted record removed"), std::string::npos) << packed.out;
  EXPECT_EQ(index("check " + t + " " + dir.path("SALDO.NTX")).status, 0);
}

}  // namespace
}  // namespace kuvo::testing
