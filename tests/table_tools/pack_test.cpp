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

#include "platform/dbf/create_table.h"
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
#include "platform/ntx/ntx_build.h"
#include "platform/system/temporary_files.h"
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
  // The pack runs from the table's parent folder with relative names; the
  // next open comes from elsewhere, after another program swept the
  // folder for stale temporary files.
  int old = 0, fresh = 0;
  for (int n = 1;; ++n) {
    PackScene s;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::chdir(s.dir.dir().parent_path().c_str()) != 0) ::_exit(2);
      const std::string folder = s.dir.dir().filename().string();
      TestEnvironment env;
      int count = 0;
      env.beforeEach([&](TestEnvironment::Op op) {
        if (op != TestEnvironment::Op::kRead && op != TestEnvironment::Op::kInfo && ++count == n) ::kill(::getpid(), SIGKILL);
        return false;
      });
      try {
        tools::packTable(env, folder + "/CLIENTS", {folder + "/CLIENTS.NTX", folder + "/SALDO.NTX"});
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
    system::removeStaleTemporaries(system::systemEnvironment(), s.dir.dir().string());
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

TEST(Pack, ASweepForStaleTemporariesAtEveryStepOfAPackRemovesNoneOfItsFiles) {
  PackScene s;
  TestEnvironment env;
  int sweeps = 0;
  // Another program sweeps the folder before every step of the pack.
  env.beforeEach([&](TestEnvironment::Op op) {
    if (op != TestEnvironment::Op::kRead && op != TestEnvironment::Op::kInfo && op != TestEnvironment::Op::kList) {
      ++sweeps;
      system::removeStaleTemporaries(system::systemEnvironment(), s.dir.dir().string());
    }
    return false;
  });
  ASSERT_NO_THROW(tools::packTable(env, s.table, {s.byName, s.byBalance}));
  env.heal();
  s.expectWhole(true);
  EXPECT_GT(sweeps, 30);
}

TEST(Pack, RefusesAnotherTablesIndexAndRebuildsAnIndexNamedTwiceOnce) {
  PackScene s;
  const auto before = s.files();
  // An index of a table with other records and keys.
  ScratchDir other;
  table::createTable(other.path("T.DBF"), {{"NOM", 'C', 28}});
  {
    auto t = table::Table::open(other.path("T.DBF"));
    for (const char* name : {"X", "Y", "Z"}) {
      t->appendBlank();
      t->storeField(1, table::Value::text(name));
    }
    table::createNtxIndex(*t, "NOM", other.path("T.NTX"), false);
  }
  const CommandResult refused = runCommand(shellQuoted(kTool) + " pack " + s.table + " " + other.path("T.NTX"));
  EXPECT_EQ(refused.status, 1) << refused.err;
  EXPECT_NE(refused.err.find("built on another table"), std::string::npos) << refused.err;
  EXPECT_TRUE(s.files() == before);
  const std::string sameByOtherName = runCommand("cd " + shellQuoted(s.dir.dir().string()) + " && " + shellQuoted(kTool) +
                                                 " pack CLIENTS CLIENTS.NTX clients.ntx " + s.byName + " SALDO")
                                          .out;
  EXPECT_NE(sameByOtherName.find("200 records kept"), std::string::npos) << sameByOtherName;
  s.expectWhole(true);
}

TEST(Pack, AMemoThatCannotBeReadStopsThePackNamingItsRecord) {
  PackScene s;
  {
    table::DbFile f(system::systemEnvironment(), s.table, table::DbFile::Mode::kReadWrite);
    auto t = table::Table::open(s.table);
    t->goTo(2);
    const int notes = t->fieldIndexOf("NOTES") ? t->fieldIndexOf("NOTES") : t->fieldCount();
    ASSERT_TRUE(t->fieldDesc(notes).inMemoFile);
    f.writeAt(t->header().recordOffset(2) + static_cast<std::uint64_t>(t->fieldDesc(notes).offset), "  99999999", 10);
  }
  const auto before = s.files();
  const CommandResult r = runCommand(shellQuoted(kTool) + " pack " + s.table + " " + s.byName + " " + s.byBalance);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("record 2"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("not packed"), std::string::npos) << r.err;
  EXPECT_TRUE(s.files() == before);
  for (const auto& e : std::filesystem::directory_iterator(s.dir.dir()))
    EXPECT_EQ(e.path().filename().string().rfind(".kuvo2-pack-", 0), std::string::npos) << e.path();
}

// Opens racing a pack loop: every row an import said it appended is there.
TEST(Pack, AnImportRacingAPackLoopLosesNoAcknowledgedRow) {
  PackScene s;
  const std::string csv = s.dir.path("row.csv");
  writeFile(csv, "NOM\nRACER\n");
  const pid_t packer = ::fork();
  ASSERT_GE(packer, 0);
  if (packer == 0) {
    for (;;) {
      try {
        tools::packTable(system::systemEnvironment(), s.table, {s.byName});
      } catch (...) {
      }
    }
  }
  const std::uint32_t before = table::Table::open(s.table)->recordCount();
  int acknowledged = 0, busy = 0;
  for (int i = 0; i < 60; ++i) {
    const CommandResult r = runCommand(shellQuoted(kTool) + " import --only-named " + s.table + " " + csv + " " + s.byName);
    if (r.status == 0 && r.out.find("1 record appended") != std::string::npos) ++acknowledged;
    else if (r.status == 3) ++busy;
    else ADD_FAILURE() << r.status << " " << r.err;
  }
  ::kill(packer, SIGKILL);
  ::waitpid(packer, nullptr, 0);
  auto t = table::Table::open(s.table);
  std::uint32_t racers = 0;
  for (t->goTop(); !t->eof(); t->skip(1))
    if (std::string(t->rawField(t->fieldIndexOf("NOM"))).rfind("RACER", 0) == 0) ++racers;
  std::printf("%d imports acknowledged, %d busy, the table went from %u records to %u\n", acknowledged, busy, before,
              t->recordCount());
  EXPECT_EQ(racers, static_cast<std::uint32_t>(acknowledged));
  EXPECT_GT(acknowledged, 10);
}

}  // namespace
}  // namespace kuvo::testing
