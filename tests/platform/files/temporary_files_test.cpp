// Temporary files outlive no program of ours: killed outright at any
// instant of a backup or an index build, it leaves at most the names of a
// rename's moment, which show they are ours, which the next run removes once its owner is gone; a
// termination signal removes every named one, however many there are.
#include "platform/system/temporary_files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <functional>

#include "platform/dbf/create_table.h"
#include "platform/dbf/table.h"
#include "platform/ntx/ntx_build.h"
#include "support/table_files.h"
#include "support/test_environment.h"

namespace kuvo::table {
namespace {

using Op = testing::TestEnvironment::Op;

std::vector<std::string> temporaries(const testing::ScratchDir& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir.dir()))
    if (e.path().filename().string().rfind(system::kTemporaryPrefix, 0) == 0) out.push_back(e.path().string());
  return out;
}

// Makes the files look a minute old (their owner long gone).
void age(const std::vector<std::string>& paths) {
  const std::time_t then = std::time(nullptr) - 60;
  const utimbuf times{then, then};
  for (const auto& p : paths) ::utime(p.c_str(), &times);
}

std::string tableWithRecords(testing::ScratchDir& dir, int records) {
  const std::string path = dir.path("k.dbf");
  createTable(path, {{"NAME", 'C', 8}, {"NOTE", 'M', 10}});
  auto t = Table::open(path);
  for (int i = 0; i < records; ++i) {
    t->appendBlank();
    t->storeField(1, Value::text("N" + std::to_string(records - i)));
    if (i % 10 == 0) t->storeField(2, Value::memo(std::string(600, static_cast<char>('a' + i % 26))));
  }
  return path;
}

// Runs `work` in a child killed with `signal` at its `at`-th write, rename
// or link; whether the signal came before the work was done.
bool killedAt(int at, int signal, const std::function<void(testing::TestEnvironment&)>& work, bool named = false) {
  const pid_t child = ::fork();
  if (child == 0) {
    system::removeTemporaryFilesOnTermination();
    testing::TestEnvironment env;
    if (named) env.refuseUnnamedFiles();
    int ops = 0;
    env.beforeEach([&](Op op) {
      if ((op == Op::kWrite || op == Op::kRename || op == Op::kLink) && ++ops == at) ::raise(signal);
      return false;
    });
    work(env);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFSIGNALED(status);
}

TEST(TemporaryFiles, AKillAtAnyInstantOfABackupLeavesNothingForLong) {
  testing::ScratchDir dir;
  const std::string path = tableWithRecords(dir, 200);
  int kills = 0, leftBehind = 0;
  for (int at = 1;; ++at) {
    const bool killed = killedAt(at, SIGKILL, [&](testing::TestEnvironment& env) {
      Table::open(path, env)->copyTo(dir.path("k.bak"), CopyOptions{false});
    });
    if (!killed) break;
    ++kills;
    const auto left = temporaries(dir);
    // At most the names of the moment of a rename: the new table's, and
    // the old backup memo's kept aside until the table is in place.
    EXPECT_LE(left.size(), 2u);
    leftBehind += static_cast<int>(left.size());
    // The next run removes what a killed one left, once it is old enough
    // to be sure its owner is gone.
    age(left);
    Table::open(path)->copyTo(dir.path("other.bak"), CopyOptions{false});
    EXPECT_TRUE(temporaries(dir).empty()) << "at " << at;
  }
  EXPECT_GT(kills, 3);
  std::printf("%d kills, %d files left for the next run to remove\n", kills, leftBehind);
}

TEST(TemporaryFiles, AKillDuringAnIndexBuildOfManyRunsLeavesNothing) {
  testing::ScratchDir dir;
  const std::string path = tableWithRecords(dir, 3000);
  int kills = 0;
  for (int at : {1, 3, 7, 12, 20, 30}) {
    const bool killed = killedAt(at, SIGKILL, [&](testing::TestEnvironment& env) {
      auto t = Table::open(path, env);
      createNtxIndex(*t, "NAME", dir.path("k.ntx"), false, 1024);  // a run every hundred keys or so
    });
    if (!killed) continue;
    ++kills;
    EXPECT_TRUE(temporaries(dir).empty()) << "at " << at;
  }
  EXPECT_GT(kills, 3);
}

TEST(TemporaryFiles, WithoutUnnamedFilesATerminationSignalRemovesEveryNamedOne) {
  testing::ScratchDir dir;
  const std::string path = tableWithRecords(dir, 3000);
  // Past the first few runs: more named files at once than a fixed table
  // of them would hold.
  for (int at : {10, 20}) {
    ASSERT_TRUE(killedAt(
        at, SIGTERM,
        [&](testing::TestEnvironment& env) {
          auto t = Table::open(path, env);
          createNtxIndex(*t, "NAME", dir.path("k.ntx"), false, 1024);
        },
        true));
    EXPECT_TRUE(temporaries(dir).empty()) << "at " << at;
  }
}

TEST(TemporaryFiles, OnlyTemporariesOfAGoneProcessWithTheirLockFreeAreSwept) {
  testing::ScratchDir dir;
  // A process id that was and is no more.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  const std::string prefix = system::kTemporaryPrefix;
  const std::string stale = dir.path(prefix + std::to_string(gone) + "-copy-abcdef");
  const std::string ofALiveProcess = dir.path(prefix + std::to_string(::getppid()) + "-copy-ghijkl");
  const std::string link = dir.path(prefix + std::to_string(gone) + "-copy-linkto");
  const std::vector<std::string> others = {dir.path(".kuvo2-pack-T.DBF"), dir.path(".kuvo2-pack-T.DBF.journal"),
                                           dir.path(".kuvo2-pack-T.dbt"), dir.path(prefix + "notes.txt"),
                                           dir.path(prefix + std::to_string(gone) + "-copy-abc")};
  testing::writeFile(stale, "left by a killed run");
  testing::writeFile(ofALiveProcess, "its owner may still lock it");
  for (const std::string& other : others) testing::writeFile(other, "not a temporary of a gone process");
  std::filesystem::create_symlink(dir.path("target"), link);
  testing::writeFile(dir.path("target"), "the link's target");
  age({stale, ofALiveProcess});
  // One that a living run holds, under a gone process's name.
  testing::TestEnvironment env;
  DbFile live = DbFile::createTemporary(env, dir.dir().string(), "copy", 0600, dir.path("x.bak"));
  const std::string held = dir.path(prefix + std::to_string(gone) + "-copy-heldxx");
  ASSERT_TRUE(env.link(live.nameTemporary("copy"), held));
  system::removeStaleTemporaries(system::systemEnvironment(), dir.dir().string());
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(ofALiveProcess)) << "its process lives";
  EXPECT_TRUE(std::filesystem::exists(held)) << "its lock is held";
  EXPECT_TRUE(std::filesystem::is_symlink(link)) << "a link is never removed";
  for (const std::string& other : others) EXPECT_TRUE(std::filesystem::exists(other)) << other;
}

}  // namespace
}  // namespace kuvo::table
