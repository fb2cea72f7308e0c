// kuvo2-table: what a table is, its records out and in, and the table
// rewritten without its deleted records.
//   kuvo2-table info TABLE [--json]
//   kuvo2-table export TABLE [INDEX] [--format csv|jsonl] [--deleted skip|include|only] [--output FILE]
//   kuvo2-table import TABLE FILE.csv [INDEX...]
//   kuvo2-table pack TABLE [INDEX...]
// Exit status: 0 done, 1 error, 2 wrong usage, 3 busy (another program
// kept a lock the work needs; nothing was changed).
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/code_page_setting.h"
#include "app/tool_status.h"
#include "platform/dbf/table.h"
#include "platform/files/errors.h"
#include "platform/ntx/ntx_order.h"
#include "platform/system/stop_request.h"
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
    "usage: kuvo2-table info TABLE [--json]\n"
    "       kuvo2-table export TABLE [INDEX] [--format csv|jsonl] [--deleted skip|include|only] [--output FILE]\n"
    "       kuvo2-table import TABLE FILE.csv [INDEX...]\n"
    "       kuvo2-table pack TABLE [INDEX...]\n"
    "       kuvo2-table --help | --version\n",
    "\n"
    "  info    the table's kind, last update, records (live and deleted), header\n"
    "          and record length, code page, memo file, index flag and fields\n"
    "  export  every record (in INDEX's order when one is given) as CSV with a\n"
    "          header row, or as JSON Lines, in UTF-8; deleted records are\n"
    "          skipped unless --deleted says otherwise (include adds a first\n"
    "          column _deleted); to standard output unless --output names a file\n"
    "  import  appends the rows of a CSV file whose header row names fields of\n"
    "          the table; every row is checked first, and the first that does not\n"
    "          fit stops the import with nothing written; the named indexes are\n"
    "          kept up to date\n"
    "  pack    removes the deleted records, packs the memo file and rebuilds the\n"
    "          named indexes; needs the table and the indexes for itself alone\n"
    "\n"
    "Text is converted from and to the table's code page: the one its header\n"
    "states, else the one KUVO2_CODEPAGE names (such as 850), else 437.\n"};

int usage() { return app::usageError(kText); }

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

int info(int argc, char** argv) {
  if (argc < 3 || argc > 4) return usage();
  const bool json = argc == 4;
  if (json && std::string(argv[3]) != "--json") return usage();
  auto t = table::Table::open(argv[2], env());
  tellNotes(*t);
  const tools::TableInfo facts = tools::tableInfo(*t);
  tools::writeStandardOutput(env(), json ? tools::infoJson(facts) : tools::infoText(facts));
  return kDone;
}

int exportRecords(int argc, char** argv) {
  if (argc < 3) return usage();
  std::string tableName = argv[2], indexName, output;
  tools::ExportOptions options;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--format") {
      const char* v = value();
      if (!v) return usage();
      if (std::string(v) == "csv") options.format = tools::ExportFormat::kCsv;
      else if (std::string(v) == "jsonl") options.format = tools::ExportFormat::kJsonLines;
      else return usage();
    } else if (arg == "--deleted") {
      const char* v = value();
      if (!v) return usage();
      if (std::string(v) == "skip") options.deleted = tools::DeletedRecords::kSkip;
      else if (std::string(v) == "include") options.deleted = tools::DeletedRecords::kInclude;
      else if (std::string(v) == "only") options.deleted = tools::DeletedRecords::kOnly;
      else return usage();
    } else if (arg == "--output") {
      const char* v = value();
      if (!v) return usage();
      output = v;
    } else if (arg.rfind("--", 0) == 0 || !indexName.empty()) {
      return usage();
    } else {
      indexName = arg;
    }
  }
  auto t = table::Table::open(tableName, env());
  tellNotes(*t);
  table::openTableIndexes(*t, indexName, {});
  const tools::CodePageText text(textCodePage(*t));
  // A large table to a terminal's standard error: how far the export is.
  if (::isatty(2) && t->recordCount() >= 100000)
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
  if (!output.empty()) std::fprintf(stderr, "%s: %llu records\n", output.c_str(), static_cast<unsigned long long>(report.written));
  return kDone;
}

int importRows(int argc, char** argv) {
  if (argc < 4) return usage();
  const std::string csv = tools::readWholeFile(env(), argv[3]);
  auto t = table::Table::open(argv[2], env());
  tellNotes(*t);
  table::openTableIndexes(*t, "", std::vector<std::string>(argv + 4, argv + argc));
  const tools::CodePageText text(textCodePage(*t));
  // Ctrl+C, or another termination signal, stops the import between two
  // rows: every row appended is whole, and the count is told.
  const system::StopRequest stop;
  const tools::ImportReport report = tools::importCsv(*t, csv, text, [&] { return stop.requested(); });
  for (const std::string& note : report.notes) std::fprintf(stderr, "kuvo2-table: %s\n", note.c_str());
  const std::string said = t->path() + ": " + std::to_string(report.appended) + " records appended" +
                           (report.stopped ? " (stopped by a signal before the rest; each appended record is whole)" : "") +
                           "\n";
  if (report.stopped) {
    std::fputs(said.c_str(), stderr);
    return app::kError;
  }
  tools::writeStandardOutput(env(), said);
  return kDone;
}

int pack(int argc, char** argv) {
  if (argc < 3) return usage();
  const tools::PackReport report = tools::packTable(env(), argv[2], std::vector<std::string>(argv + 3, argv + argc));
  std::string said = std::string(argv[2]) + ": " + std::to_string(report.kept) + " records kept, " +
                     std::to_string(report.removed) + " deleted records removed\n";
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
    if (command == "pack") return pack(n, args);
    return usage();
  });
}
