// kuvo2-index: build, check and list .ntx indexes.
//   kuvo2-index create TABLE EXPRESSION INDEX [--unique] [-q]
//   kuvo2-index reindex TABLE INDEX... [-q]
//   kuvo2-index check TABLE INDEX [-q]
//   kuvo2-index dump [TABLE] INDEX
// Exit status: 0 done (check: the index is sound), 1 the index is damaged
// or an error occurred, 2 wrong usage, 3 busy: another program kept a lock
// the work needs (check: so the index was not checked).
#include <cstdio>
#include <exception>
#include <cstdint>
#include <string>
#include <vector>

#include "app/code_page_setting.h"
#include "app/tool_arguments.h"
#include "platform/codepage/code_pages.h"

#include "app/tool_status.h"
#include "platform/files/errors.h"
#include "platform/files/file_name.h"
#include "platform/ntx/ntx_build.h"
#include "platform/ntx/ntx_check.h"
#include "platform/ntx/ntx_file.h"
#include "platform/dbf/table.h"

namespace {

using namespace kuvo::table;
using kuvo::app::ToolArguments;

const kuvo::app::ToolText kText{
    "kuvo2-index",
    {{"create", "kuvo2-index create TABLE EXPRESSION INDEX [--unique] [-q]",
      "  create   builds INDEX over TABLE in the order of EXPRESSION (with --unique,\n"
      "           one record per key: the lowest record number holding it)\n"},
     {"reindex", "kuvo2-index reindex TABLE INDEX... [-q]",
      "  reindex  rebuilds each INDEX from the expression and unique flag it holds\n"},
     {"check", "kuvo2-index check TABLE INDEX [-q]",
      "  check    reads INDEX against TABLE and reports whether it is sound (-q: only\n"
      "           when it is not)\n"},
     {"dump", "kuvo2-index dump [TABLE] INDEX",
      "  dump     lists INDEX's header and every key with its record number; with\n"
      "           TABLE, keys are shown in the table's code page, else in 437\n"}},
    "\n"
    "Options may come anywhere after the command; \"--\" ends them. -q leaves out\n"
    "the summary lines. Each works under the index's lock, while other programs\n"
    "use the table.\n"};

std::string indexName(const std::string& name) { return resolveExisting(kuvo::system::systemEnvironment(), withDefaultExtension(name, ".ntx")); }

// A key as text for the terminal: each byte as its character in `page`,
// in UTF-8; control bytes and the backslash as \xNN.
std::string shown(const std::string& key, kuvo::codepage::CodePage page) {
  std::string out;
  for (unsigned char c : key) {
    const char32_t u = c >= 0x20 && c != 0x7F && c != '\\' ? kuvo::codepage::toUnicode(page, c) : 0;
    if (u == 0 || u < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

// The words after the subcommand.
std::vector<std::string> wordsOf(int argc, char** argv) { return std::vector<std::string>(argv + 2, argv + argc); }

// "1 key", "2 keys".
std::string keysCounted(std::size_t n) { return std::to_string(n) + (n == 1 ? " key" : " keys"); }

int create(int argc, char** argv) {
  const ToolArguments args(wordsOf(argc, argv), {{"--unique", 'u', false}});
  args.expectWords({"TABLE", "EXPRESSION", "INDEX"}, 3);
  auto table = Table::open(args.rest()[0]);
  std::string path = withDefaultExtension(args.rest()[2], ".ntx");
  std::size_t keys = createNtxIndex(*table, args.rest()[1], path, args.flag("--unique"));
  if (!args.quiet()) std::printf("%s: %s\n", path.c_str(), keysCounted(keys).c_str());
  return 0;
}

// Each index rebuilt from the key expression and the unique flag its own
// header holds, under its lock.
int reindex(int argc, char** argv) {
  const ToolArguments args(wordsOf(argc, argv), {});
  args.expectWords({"TABLE", "INDEX"}, SIZE_MAX);
  auto table = Table::open(args.rest()[0]);
  int failed = 0, busy = 0;
  for (std::size_t i = 1; i < args.rest().size(); ++i) {
    std::string path;
    try {
      path = indexName(args.rest()[i]);
      const ntx::Header h = ntx::NtxFile::open(path)->header();
      const std::size_t keys = createNtxIndex(*table, h.expression, path, h.unique);
      if (!args.quiet())
        std::printf("%s: rebuilt on %s%s, %s\n", path.c_str(), h.expression.c_str(), h.unique ? " (unique)" : "",
                    keysCounted(keys).c_str());
    } catch (const LockedError& e) {
      std::fprintf(stderr, "kuvo2-index: busy: %s\n", e.what());
      ++busy;
    } catch (const TableError& e) {
      std::fprintf(stderr, "kuvo2-index: %s\n", e.what());
      ++failed;
    }
  }
  return failed != 0 ? kuvo::app::kError : busy != 0 ? kuvo::app::kBusy : kuvo::app::kDone;
}

int check(int argc, char** argv) {
  const ToolArguments args(wordsOf(argc, argv), {});
  args.expectWords({"TABLE", "INDEX"}, 2);
  std::string path = indexName(args.rest()[1]);
  auto busy = [&] {
    std::printf("%s: busy; another program kept it locked, so it was not checked; try again\n", path.c_str());
    return 3;
  };
  std::unique_ptr<Table> table;
  try {
    table = Table::open(args.rest()[0]);
  } catch (const LockedError&) {
    return busy();  // the whole table is another program's for now
  }
  CheckReport report = checkNtxIndex(*table, path);
  for (const auto& note : report.notes) std::printf("%s\n", note.c_str());
  if (report.busy) return busy();
  if (report.ok()) {
    if (!args.quiet()) std::printf("%s: sound, %s, %d levels\n", path.c_str(), keysCounted(report.keys).c_str(), report.depth);
    return 0;
  }
  // reindex needs nothing but the names: the index keeps its expression.
  // An index whose header cannot be read keeps none: create needs it given.
  bool headerReads = false;
  try {
    headerReads = !ntx::NtxFile::open(path)->header().expression.empty();
  } catch (const TableError&) {
  }
  if (headerReads)
    std::printf("%s: DAMAGED; rebuild it with: kuvo2-index reindex %s %s\n", path.c_str(), args.rest()[0].c_str(),
                args.rest()[1].c_str());
  else
    std::printf("%s: DAMAGED, its header unreadable; build it again with: kuvo2-index create %s EXPRESSION %s\n",
                path.c_str(), args.rest()[0].c_str(), args.rest()[1].c_str());
  for (const auto& p : report.problems) std::printf("  %s\n", p.c_str());
  return 1;
}

int dump(int argc, char** argv) {
  const ToolArguments args(wordsOf(argc, argv), {});
  args.expectWords({"INDEX"}, 2);
  // The keys' code page: the table's, else the one KUVO2_CODEPAGE names,
  // else 437.
  std::uint8_t stated = 0;
  if (args.rest().size() == 2) stated = Table::open(args.rest()[0])->codePageMark();
  std::string problem;
  const kuvo::codepage::CodePage page = kuvo::app::tableCodePage(stated, problem);
  if (!problem.empty()) std::fprintf(stderr, "kuvo2-index: %s\n", problem.c_str());
  auto file = ntx::NtxFile::open(indexName(args.rest().back()));
  const ntx::Header& h = file->header();
  std::printf("index       %s\nexpression  %s\nsignature   %u\nversion     %u\nroot        %u\nfree page   %u\n"
              "key length  %u\ndecimals    %u\nkeys/page   %u (half %u)\nunique      %s\n",
              file->path().c_str(), h.expression.c_str(), h.signature, h.version, h.root, h.freePage, h.keyLength,
              h.keyDecimals, h.maxKeys, h.halfKeys, h.unique ? "yes" : "no");
  std::size_t n = 0;
  for (bool more = file->top(); more; more = file->next()) {
    std::printf("%8u  %s\n", file->currentRecno(), shown(file->currentKey(), page).c_str());
    ++n;
  }
  std::printf("%s\n", keysCounted(n).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return kuvo::app::runTool(kText, argc, argv, [](int n, char** args) {
    const std::string command = args[1];
    if (command == "create") return create(n, args);
    if (command == "check") return check(n, args);
    if (command == "reindex") return reindex(n, args);
    return dump(n, args);  // runTool lets only the commands above through
  });
}
