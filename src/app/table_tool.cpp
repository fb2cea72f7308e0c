// kuvo2-table: what a table is, its records out and in, and the table
// rewritten without its deleted records.
//   kuvo2-table info TABLE [--json]
//   kuvo2-table export TABLE [INDEX] [--format csv|jsonl] [--deleted skip|include|only]
//                      [--fields A,B,C] [--output FILE|-] [-q]
//   kuvo2-table import TABLE FILE.csv|- [INDEX...] [--only-named] [-q]
//   kuvo2-table pack TABLE [INDEX...] [--only-named] [-q]
// Exit status: 0 done, 1 error, 2 wrong usage, 3 busy (another program
// kept a lock the work needs; nothing was changed).
#include <strings.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/code_page_setting.h"
#include "app/tool_arguments.h"
#include "app/tool_status.h"
#include "platform/dbf/table.h"
#include "platform/files/errors.h"
#include "platform/ntx/ntx_order.h"
#include "platform/system/stop_request.h"
#include "table_tools/indexes_beside.h"
#include "table_tools/table_export.h"
#include "table_tools/table_import.h"
#include "table_tools/table_info.h"
#include "table_tools/table_pack.h"
#include "table_tools/tool_files.h"

namespace {

using namespace kuvo;
using kuvo::app::kDone;

const app::ToolText kText{
    "kuvo2-table",
    {{"info", "kuvo2-table info TABLE [--json]",
      "  info    the table's kind, last update, records (live and deleted), header\n"
      "          and record length, code page, memo file, index flag and fields;\n"
      "          --json gives them as one JSON object\n"},
     {"export", "kuvo2-table export TABLE [INDEX] [--format csv|jsonl] [--deleted skip|include|only] [--fields A,B,C] [--output FILE|-] [-q]",
      "  export  every record (in INDEX's order when one is given) as CSV with a\n"
      "          header row, or as JSON Lines, in UTF-8; deleted records are\n"
      "          skipped unless --deleted says otherwise (include adds a first\n"
      "          column _deleted); --fields names the columns and their order;\n"
      "          to standard output unless --output names a file (- is standard\n"
      "          output); -q leaves out the count said at the end\n"},
     {"import", "kuvo2-table import TABLE FILE.csv|- [INDEX...] [--only-named] [-q]",
      "  import  appends the rows of a CSV file (- reads standard input) whose\n"
      "          header row names fields of the table; every row is checked first,\n"
      "          and the first that does not fit stops the import with nothing\n"
      "          written; the named indexes are kept up to date; -q leaves out\n"
      "          the count of records appended\n"},
     {"pack", "kuvo2-table pack TABLE [INDEX...] [--only-named] [-q]",
      "  pack    removes the deleted records, packs the memo file and rebuilds the\n"
      "          named indexes; needs the table and the indexes for itself alone;\n"
      "          -q leaves out the counts\n"}},
    "\n"
    "import and pack refuse while an .ntx index of the table lies beside it\n"
    "unnamed (one whose key evaluates on this table): it would be left stale.\n"
    "Name it to keep it, or give --only-named to go on; the indexes left stale\n"
    "are then listed on standard error with the command that rebuilds them.\n"
    "\n"
    "Options may come anywhere after the command, as --name VALUE or\n"
    "--name=VALUE; \"--\" ends them (later words are file names).\n"
    "Text is converted from and to the table's code page: the one its header\n"
    "states, else the one KUVO2_CODEPAGE names (such as 850), else 437.\n"};

system::Environment& env() { return system::systemEnvironment(); }

// What the table has to say on opening (a pack that could not be finished
// here, say), on standard error.
void tellNotes(table::Table& t) {
  for (const std::string& note : t.takeNotes()) std::fprintf(stderr, "kuvo2-table: %s\n", note.c_str());
}

// The code page of the table's text, as the browse chooses it.
codepage::CodePage textCodePage(const table::Table& t) {
  std::string problem;
  const codepage::CodePage page = app::tableCodePage(t.codePageMark(), problem);
  if (!problem.empty()) std::fprintf(stderr, "kuvo2-table: %s\n", problem.c_str());
  return page;
}

// The words after the subcommand.
std::vector<std::string> wordsOf(int argc, char** argv) { return std::vector<std::string>(argv + 2, argv + argc); }

// "1 record", "2 records".
std::string counted(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

int info(int argc, char** argv) {
  const app::ToolArguments args(wordsOf(argc, argv), {{"--json", 0, false}});
  args.expectWords({"TABLE"}, 1);
  auto t = table::Table::open(args.rest()[0], env());
  tellNotes(*t);
  const tools::TableInfo facts = tools::tableInfo(*t);
  tools::writeStandardOutput(env(), args.flag("--json") ? tools::infoJson(facts) : tools::infoText(facts));
  return kDone;
}

// The field numbers `list` ("NOM,SALDO") names, in its order; a name the
// table does not have is a usage error naming it.
std::vector<int> chosenFields(const table::Table& t, const std::string& list) {
  std::vector<int> fields;
  std::size_t at = 0;
  for (;;) {
    const std::size_t comma = list.find(',', at);
    const std::string name = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    int found = 0;
    for (int i = 1; i <= t.fieldCount() && found == 0; ++i)
      if (strcasecmp(t.fieldName(i).c_str(), name.c_str()) == 0) found = i;
    if (found == 0)
      throw app::ToolUsageError("--fields " + list + ": the table has no field \"" + name + "\"");
    fields.push_back(found);
    if (comma == std::string::npos) return fields;
    at = comma + 1;
  }
}

int exportRecords(int argc, char** argv) {
  const app::ToolArguments args(wordsOf(argc, argv), {{"--format", 'f', true},
                                                      {"--deleted", 0, true},
                                                      {"--output", 'o', true},
                                                      {"--fields", 0, true}});
  args.expectWords({"TABLE"}, 2);
  tools::ExportOptions options;
  options.format = args.choice("--format", {"csv", "jsonl"}, "csv") == "csv" ? tools::ExportFormat::kCsv
                                                                            : tools::ExportFormat::kJsonLines;
  const std::string deleted = args.choice("--deleted", {"skip", "include", "only"}, "skip");
  options.deleted = deleted == "skip"      ? tools::DeletedRecords::kSkip
                    : deleted == "include" ? tools::DeletedRecords::kInclude
                                           : tools::DeletedRecords::kOnly;
  std::string output = args.value("--output").value_or("");
  if (output == "-") output.clear();  // standard output
  const std::string indexName = args.rest().size() > 1 ? args.rest()[1] : "";
  auto t = table::Table::open(args.rest()[0], env());
  tellNotes(*t);
  if (const auto fields = args.value("--fields")) options.fields = chosenFields(*t, *fields);
  table::openTableIndexes(*t, indexName, {});
  const tools::CodePageText text(textCodePage(*t));
  // A large table to a terminal's standard error: how far the export is.
  if (!args.quiet() && ::isatty(2) && t->recordCount() >= 100000)
    options.progress = [](std::uint64_t done, std::uint64_t total) {
      std::fprintf(stderr, "\rkuvo2-table: %llu of %llu records read%s", static_cast<unsigned long long>(done),
                   static_cast<unsigned long long>(total), done >= total ? "\n" : "");
    };
  // A file named by --output is written beside its name and put in place
  // whole (a device or a FIFO is written directly).
  std::unique_ptr<tools::ToolOutput> out = output.empty() ? std::make_unique<tools::ToolOutput>(env())
                                                          : std::make_unique<tools::ToolOutput>(env(), output);
  const tools::ExportReport report = tools::exportTable(*t, text, options, *out);
  out->finish();
  for (const std::string& problem : report.problems) std::fprintf(stderr, "kuvo2-table: %s (written empty)\n", problem.c_str());
  for (const std::string& note : report.notes) std::fprintf(stderr, "kuvo2-table: %s\n", note.c_str());
  if (!output.empty() && !args.quiet())
    std::fprintf(stderr, "%s: %s\n", output.c_str(), counted(report.written, "record", "records").c_str());
  return kDone;
}

// The .ntx indexes of the table beside it that `named` leaves out: a
// refusal unless --only-named says to go on without them.
std::vector<std::string> indexesLeftOut(const app::ToolArguments& args, table::Table& t, const std::string& tableName,
                                        const std::vector<std::string>& named, const char* work) {
  std::vector<std::string> beside = tools::unnamedIndexesBeside(t, tableName, named);
  if (!beside.empty() && !args.flag("--only-named"))
    throw table::StoreRefused(tableName + ": " + (beside.size() == 1 ? "an index" : "indexes") +
                              " of the table beside it, not named, would be left stale by the " + work + ": " +
                              tools::listed(beside) + "; name " + (beside.size() == 1 ? "it" : "them") +
                              " after the table to keep " + (beside.size() == 1 ? "it" : "them") +
                              " up to date, or give --only-named to go on without; nothing was changed");
  return beside;
}

// The indexes a change left stale, each with the command that rebuilds it.
void tellStale(const std::string& tableName, const std::vector<std::string>& stale) {
  for (const std::string& index : stale)
    std::fprintf(stderr, "kuvo2-table: %s was not kept and is now stale; rebuild it: kuvo2-index reindex %s %s\n",
                 index.c_str(), tableName.c_str(), index.c_str());
}

int importRows(int argc, char** argv) {
  const app::ToolArguments args(wordsOf(argc, argv), {{"--only-named", 0, false}});
  args.expectWords({"TABLE", "FILE.csv"}, SIZE_MAX);
  const std::vector<std::string>& words = args.rest();
  // "-": the rows come from standard input.
  const std::string csv = tools::readWholeFile(env(), words[1]);
  auto t = table::Table::open(words[0], env());
  tellNotes(*t);
  const std::vector<std::string> named(words.begin() + 2, words.end());
  const std::vector<std::string> leftOut = indexesLeftOut(args, *t, words[0], named, "import");
  table::openTableIndexes(*t, "", named);
  const tools::CodePageText text(textCodePage(*t));
  // Ctrl+C, or another termination signal, stops the import between two
  // rows: every row appended is whole, and the count is told.
  const system::StopRequest stop;
  const tools::ImportReport report = tools::importCsv(*t, csv, text, [&] { return stop.requested(); });
  for (const std::string& note : report.notes) std::fprintf(stderr, "kuvo2-table: %s\n", note.c_str());
  if (report.appended > 0) tellStale(words[0], leftOut);
  const std::string said = t->path() + ": " + counted(report.appended, "record", "records") + " appended" +
                           (report.stopped ? " (stopped by a signal before the rest; each appended record is whole)" : "") +
                           "\n";
  if (report.stopped) {
    std::fputs(said.c_str(), stderr);
    return app::kError;
  }
  if (!args.quiet()) tools::writeStandardOutput(env(), said);
  return kDone;
}

int pack(int argc, char** argv) {
  const app::ToolArguments args(wordsOf(argc, argv), {{"--only-named", 0, false}});
  args.expectWords({"TABLE"}, SIZE_MAX);
  const std::vector<std::string>& words = args.rest();
  const std::vector<std::string> named(words.begin() + 1, words.end());
  std::vector<std::string> leftOut;
  {
    // A look at the table before the pack takes it for itself: the named
    // indexes must be its own, and no other of its own may lie beside it.
    auto t = table::Table::open(words[0], env());
    table::openTableIndexes(*t, "", named);
    leftOut = indexesLeftOut(args, *t, words[0], named, "pack");
    t->close();
  }
  const tools::PackReport report = tools::packTable(env(), words[0], named);
  if (report.removed > 0) tellStale(words[0], leftOut);
  if (args.quiet()) return kDone;
  std::string said = words[0] + ": " + counted(report.kept, "record", "records") + " kept, " +
                     counted(report.removed, "deleted record", "deleted records") + " removed\n";
  for (const std::string& line : report.indexes) said += line + "\n";
  tools::writeStandardOutput(env(), said);
  return kDone;
}

}  // namespace

int main(int argc, char** argv) {
  return app::runTool(kText, argc, argv, [](int n, char** args) {
    const std::string command = args[1];
    if (command == "info") return info(n, args);
    if (command == "export") return exportRecords(n, args);
    if (command == "import") return importRows(n, args);
    return pack(n, args);  // runTool lets only the commands above through
  });
}
