// kuvo2-table pack: exactly the live records stay, in their order, with
// their memos, and the named indexes are rebuilt sound; while another
// program uses the table or an index nothing changes and the status says
// busy; a kill at any step leaves the old set of files or the new one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/dbf/pack_journal.h"
#include "platform/dbf/table.h"
#include "platform/files/db_file.h"
#include "platform/files/lock_ranges.h"
#include "platform/ntx/ntx_check.h"
#include "platform/ntx/ntx_lock.h"
#include "platform/ntx/ntx_order.h"
#include "support/run_command.h"
#include "support/table_files.h"
#include "support/test_environment.h"
#include "table_tools/table_pack.h"

namespace kuvo::testing {
namespace {

const std::string kTool = KUVO2_TABLE_TOOL;

// A dump without its last line, the count of deleted records.
std::string withoutDeletedCount(const std::string& dump) {
  const std::size_t last = dump.rfind("deleted|");
  return last == std::string::npos ? dump : dump.substr(0, last);
}

// The sample (300 clients, memos, an index on the name) with every third
// record deleted, and a second index on the balance.
struct PackScene {
  ScratchDir dir;
  std::string table = dir.path("CLIENTS.DBF"), byName = dir.path("CLIENTS.NTX"), byBalance = dir.path("SALDO.NTX");
  std::string liveRecords;  // every live record, memos read, in order
  std::uint32_t total = 0, live = 0;
  PackScene() {
    for (const char* f : {"CLIENTS.DBF", "CLIENTS.NTX", "CLIENTS.dbt"})
      std::filesystem::copy_file(std::string(KUVO2_SAMPLE_DIR) + "/" + f, dir.path(f));
    auto t = table::Table::open(table);
    total = t->recordCount();
    for (std::uint32_t r = 1; r <= total; r += 3) {
      t->goTo(r);
      t->setDeleted(true);
      t->unlockRecord();
    }
    live = total - (total + 2) / 3;
    liveRecords = withoutDeletedCount(canonicalDump(*t));
    runCommand(shellQuoted(KUVO2_INDEX) + " create " + table + " SALDO " + byBalance);
  }
  std::vector<std::string> files() const {
    return {readFile(table), readFile(dir.path("CLIENTS.dbt")), readFile(byName), readFile(byBalance)};
  }
  // The set as the next program finds it: the live records whole, the
  // count of the old set or the new, every index sound over all of them.
  void expectWhole(bool packed) const {
    auto t = table::Table::open(table);
    EXPECT_EQ(t->recordCount(), packed ? live : total);
    EXPECT_EQ(withoutDeletedCount(canonicalDump(*t)), liveRecords);
    for (const std::string& index : {byName, byBalance}) {
      const table::CheckReport report = table::checkNtxIndex(*t, index);
      EXPECT_TRUE(report.ok()) << index << ": " << (report.problems.empty() ? "" : report.problems.front());
      EXPECT_EQ(report.keys, t->recordCount()) << index;
    }
    for (const auto& e : std::filesystem::directory_iterator(dir.dir()))
      EXPECT_EQ(e.path().filename().string().rfind(".kuvo2-pack-", 0), std::string::npos) << e.path() << " was left";
  }
};

TEST(Pack, KeepsTheLiveRecordsInOrderWithTheirMemosAndRebuildsTheIndexes) {
  PackScene s;
  const std::uint64_t memoBefore = readFile(s.dir.path("CLIENTS.dbt")).size();
  const CommandResult result = runCommand("cd " + shellQuoted(s.dir.dir().string()) + " && " + shellQuoted(kTool) +
                                          " pack clients.dbf CLIENTS.NTX saldo.ntx");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("200 records kept, 100 deleted records removed"), std::string::npos) << result.out;
  s.expectWhole(true);
  EXPECT_LT(readFile(s.dir.path("CLIENTS.dbt")).size(), memoBefore) << "the memo file was packed";
  // An independent reader finds the same live records.
  auto t = table::Table::open(s.table);
  EXPECT_EQ(independentDump(s.table), canonicalDump(*t));
}

// `path` opened for reading, as a program that takes no lock opens it;
// returns its closing.
std::function<void()> openedWithoutLocks(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0) << path;
  return [fd] { ::close(fd); };
}

TEST(Pack, WhileAnotherProgramUsesTheTableOrAnIndexNothingChanges) {
  struct Case {
    const char* name;
    std::function<std::function<void()>(PackScene&)> hold;  // takes the hold; returns its release
  } cases[] = {
      {"the table open in a program of this suite",
       [](PackScene& s) {
         auto t = std::make_shared<std::unique_ptr<table::Table>>(table::Table::open(s.table));
         return [t] { t->reset(); };
       }},
      {"a record lock",
       [](PackScene& s) {
         auto f = std::make_shared<table::DbFile>(system::systemEnvironment(), s.table, table::DbFile::Mode::kReadWrite);
         f->lock(table::kLockBase + 5, 1);
         return [f] { f->close(); };
       }},
      {"the lock of the second index",
       [](PackScene& s) {
         auto f = std::make_shared<table::DbFile>(system::systemEnvironment(), s.byBalance, table::DbFile::Mode::kReadWrite);
         table::ntx::lockIndex(*f, true, 1.0);
         return [f] { f->close(); };
       }},
      // Programs that lock nothing while they have a file open (and a file
      // server holding it open for a program on another machine): a pack
      // would replace the file under them.
      {"the table open in a program that locks nothing", [](PackScene& s) { return openedWithoutLocks(s.table); }},
      {"the memo file open in a program that locks nothing",
       [](PackScene& s) { return openedWithoutLocks(s.dir.path("CLIENTS.dbt")); }},
      {"an index open in a program that locks nothing", [](PackScene& s) { return openedWithoutLocks(s.byBalance); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackScene s;
    const auto before = s.files();
    const std::function<void()> release = c.hold(s);
    const CommandResult result =
        runCommand(shellQuoted(kTool) + " pack " + s.table + " " + s.byName + " " + s.byBalance);
    EXPECT_EQ(result.status, 3) << result.err;
    EXPECT_NE(result.err.find("busy"), std::string::npos) << result.err;
    EXPECT_TRUE(s.files() == before);
    release();
    s.expectWhole(false);
  }
}

TEST(Pack, AKillAtAnyStepLeavesTheOldSetOrTheNew) {
  int old = 0, fresh = 0;
  for (int n = 1;; ++n) {
    PackScene s;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TestEnvironment env;
      int count = 0;
      env.beforeEach([&](TestEnvironment::Op op) {
        if (op != TestEnvironment::Op::kRead && op != TestEnvironment::Op::kInfo && ++count == n) ::kill(::getpid(), SIGKILL);
        return false;
      });
      try {
        tools::packTable(env, s.table, {s.byName, s.byBalance});
      } catch (...) {
        ::_exit(1);
      }
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const bool finished = WIFEXITED(status);
    ASSERT_TRUE(finished || WTERMSIG(status) == SIGKILL);
    if (finished) {
      ASSERT_EQ(WEXITSTATUS(status), 0) << "the pack failed at its own hand";
    }
    SCOPED_TRACE("killed before operation " + std::to_string(n));
    // The next open finishes or undoes what the kill left.
    const bool packed = table::Table::open(s.table)->recordCount() == s.live;
    packed ? ++fresh : ++old;
    s.expectWhole(packed);
    if (finished || ::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(old, 10);
  EXPECT_GT(fresh, 3);
  std::printf("%d kills left the old set, %d the new one\n", old, fresh);
}

}  // namespace
}  // namespace kuvo::testing
