// kuvo2-index: build, check and list .ntx indexes.
//   kuvo2-index create TABLE EXPRESSION INDEX [--unique]
//   kuvo2-index reindex TABLE INDEX...
//   kuvo2-index check TABLE INDEX
//   kuvo2-index dump INDEX
// Exit status: 0 done (check: the index is sound), 1 the index is damaged
// or an error occurred, 2 wrong usage, 3 busy: another program kept a lock
// the work needs (check: so the index was not checked).
#include <cstdio>
#include <exception>
#include <string>

#include "app/tool_status.h"
#include "platform/files/errors.h"
#include "platform/files/file_name.h"
#include "platform/ntx/ntx_build.h"
#include "platform/ntx/ntx_check.h"
#include "platform/ntx/ntx_file.h"
#include "platform/dbf/table.h"

namespace {

using namespace kuvo::table;

const kuvo::app::ToolText kText{
    "kuvo2-index",
    "usage: kuvo2-index create TABLE EXPRESSION INDEX [--unique]\n"
    "       kuvo2-index reindex TABLE INDEX...\n"
    "       kuvo2-index check TABLE INDEX\n"
    "       kuvo2-index dump INDEX\n"
    "       kuvo2-index --help | --version\n",
    "\n"
    "  create   builds INDEX over TABLE in the order of EXPRESSION (with --unique,\n"
    "           one record per key: the lowest record number holding it)\n"
    "  reindex  rebuilds each INDEX from the expression and unique flag it holds\n"
    "  check    reads INDEX against TABLE and reports whether it is sound\n"
    "  dump     lists INDEX's header and every key with its record number\n"
    "\n"
    "Each works under the index's lock, while other programs use the table.\n"};

int usage() { return kuvo::app::usageError(kText); }

std::string indexName(const std::string& name) { return resolveExisting(kuvo::system::systemEnvironment(), withDefaultExtension(name, ".ntx")); }

// A key as text: printable bytes as they are, others as \xNN.
std::string shown(const std::string& key) {
  std::string out;
  for (unsigned char c : key) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

int create(int argc, char** argv) {
  if (argc < 5 || argc > 6) return usage();
  bool unique = argc == 6 && std::string(argv[5]) == "--unique";
  if (argc == 6 && !unique) return usage();
  auto table = Table::open(argv[2]);
  std::string path = withDefaultExtension(argv[4], ".ntx");
  std::size_t keys = createNtxIndex(*table, argv[3], path, unique);
  std::printf("%s: %zu keys\n", path.c_str(), keys);
  return 0;
}

// Each index rebuilt from the key expression and the unique flag its own
// header holds, under its lock.
int reindex(int argc, char** argv) {
  if (argc < 4) return usage();
  auto table = Table::open(argv[2]);
  int failed = 0, busy = 0;
  for (int i = 3; i < argc; ++i) {
    std::string path;
    try {
      path = indexName(argv[i]);
      const ntx::Header h = ntx::NtxFile::open(path)->header();
      const std::size_t keys = createNtxIndex(*table, h.expression, path, h.unique);
      std::printf("%s: rebuilt on %s%s, %zu keys\n", path.c_str(), h.expression.c_str(), h.unique ? " (unique)" : "",
                  keys);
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
  if (argc != 4) return usage();
  std::string path = indexName(argv[3]);
  auto busy = [&] {
    std::printf("%s: busy; another program kept it locked, so it was not checked; try again\n", path.c_str());
    return 3;
  };
  std::unique_ptr<Table> table;
  try {
    table = Table::open(argv[2]);
  } catch (const LockedError&) {
    return busy();  // the whole table is another program's for now
  }
  CheckReport report = checkNtxIndex(*table, path);
  for (const auto& note : report.notes) std::printf("%s\n", note.c_str());
  if (report.busy) return busy();
  if (report.ok()) {
    std::printf("%s: sound, %zu keys, %d levels\n", path.c_str(), report.keys, report.depth);
    return 0;
  }
  std::printf("%s: DAMAGED; rebuild it with kuvo2-index create\n", path.c_str());
  for (const auto& p : report.problems) std::printf("  %s\n", p.c_str());
  return 1;
}

int dump(int argc, char** argv) {
  if (argc != 3) return usage();
  auto file = ntx::NtxFile::open(indexName(argv[2]));
  const ntx::Header& h = file->header();
  std::printf("index       %s\nexpression  %s\nsignature   %u\nversion     %u\nroot        %u\nfree page   %u\n"
              "key length  %u\ndecimals    %u\nkeys/page   %u (half %u)\nunique      %s\n",
              file->path().c_str(), h.expression.c_str(), h.signature, h.version, h.root, h.freePage, h.keyLength,
              h.keyDecimals, h.maxKeys, h.halfKeys, h.unique ? "yes" : "no");
  std::size_t n = 0;
  for (bool more = file->top(); more; more = file->next()) {
    std::printf("%8u  %s\n", file->currentRecno(), shown(file->currentKey()).c_str());
    ++n;
  }
  std::printf("%zu keys\n", n);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return kuvo::app::runTool(kText, argc, argv, [](int n, char** args) {
    const std::string command = args[1];
    if (command == "create") return create(n, args);
    if (command == "check") return check(n, args);
    if (command == "reindex") return reindex(n, args);
    if (command == "dump") return dump(n, args);
    return usage();
  });
}
