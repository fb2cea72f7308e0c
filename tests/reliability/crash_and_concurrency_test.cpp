// Crashes and two editors, through the kuvo2-stress tool. The counts here
// are CI-sized; scripts/reliability.sh runs the long versions (KUVO2_KILLS,
// KUVO2_EDITOR_OPS).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/files/db_file.h"
#include "platform/files/lock_ranges.h"
#include "support/table_files.h"

namespace kuvo::testing {
namespace {

long setting(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v ? std::atol(v) : fallback;
}

// Runs `program` with `args`, its standard output (and, with `errorsToo`,
// its error output) into `output`; otherwise errors go to the test's log.
pid_t startProgram(const char* program, const std::vector<std::string>& args, const std::string& output,
                   bool errorsToo) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    if (errorsToo) dup2(out, 2);
    execv(program, argv.data());
    _exit(127);
  }
  return pid;
}

pid_t start(const std::vector<std::string>& args, const std::string& output = "/dev/null") {
  return startProgram(KUVO2_STRESS, args, output, false);
}

pid_t startIndexTool(const std::vector<std::string>& args, const std::string& output = "/dev/null") {
  return startProgram(KUVO2_INDEX, args, output, true);
}

int finish(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

int runTool(const std::vector<std::string>& args) { return finish(start(args)); }

TEST(Reliability, CheckAnswersBusyUnderAnotherProgramsWholeTableLock) {
  ScratchDir dir;
  const std::string d = dir.dir().string();
  ASSERT_EQ(runTool({"init", d}), 0);
  table::DbFile other(system::systemEnvironment(), d + "/S.DBF", table::DbFile::Mode::kReadWrite);
  ASSERT_TRUE(other.lock(table::kLockBase, table::kLockBase + 1));  // the whole table, the classic superset
  EXPECT_EQ(finish(startIndexTool({"check", d + "/S.DBF", d + "/S.NTX"}, d + "/check.out")), 3) << readFile(d + "/check.out");
  EXPECT_NE(readFile(d + "/check.out").find("busy"), std::string::npos);
  other.unlock(table::kLockBase, table::kLockBase + 1);
  EXPECT_EQ(finish(startIndexTool({"check", d + "/S.DBF", d + "/S.NTX"})), 0);
}

TEST(Reliability, TwoEditorsAtOnceLoseNothing) {
  ScratchDir dir;
  const std::string d = dir.dir().string();
  ASSERT_EQ(runTool({"init", d}), 0);
  const std::string ops = std::to_string(setting("KUVO2_EDITOR_OPS", 300));
  // A one-character ID is stored padded in its two-character field; the
  // verifier matches it exactly all the same.
  pid_t a = start({"run", d, "a", ops, "1"});
  pid_t b = start({"run", d, "22", ops, "2"});
  EXPECT_EQ(finish(a), 0);
  EXPECT_EQ(finish(b), 0);
  EXPECT_EQ(runTool({"verify", d, "a", "22"}), 0);
  EXPECT_EQ(runTool({"run", d, "abc", "1", "3"}), 2) << "an ID longer than its field is refused";
}

TEST(Reliability, SharedUseHoldsWithWritersReadersBackupsChecksAndARebuild) {
  // Three writers, a reader walking in index order, repeated backups in
  // index order, repeated checks and one rebuild of the index, all on one
  // table and index at once: nobody ends on sound data, no check cries
  // wolf, nothing is lost or doubled, and the index is sound at the end.
  // The others go on for as long as the writers write; KUVO2_SHARED_SECONDS
  // makes it a run of that many seconds instead.
  ScratchDir dir;
  const std::string d = dir.dir().string();
  ASSERT_EQ(runTool({"init", d}), 0);
  const std::string ops = std::to_string(setting("KUVO2_SHARED_OPS", 400));
  const bool timed = std::getenv("KUVO2_SHARED_SECONDS") != nullptr;
  const double seconds = static_cast<double>(setting("KUVO2_SHARED_SECONDS", 60));
  const double rebuildEvery = static_cast<double>(setting("KUVO2_SHARED_REBUILD_SECONDS", 0));
  const std::string span = std::to_string(seconds);
  std::vector<pid_t> writers;
  for (const char* id : {"11", "22", "33"}) writers.push_back(start({"run", d, id, ops, id}));
  pid_t walker = start({"walk", d, span}, d + "/walk.out");
  pid_t backups = start({"backup", d, span}, d + "/backup.out");
  const auto began = std::chrono::steady_clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(); };
  long checks = 0, busy = 0, falseAlarms = 0, rebuilds = 0;
  std::vector<int> writerStatus;
  auto writing = [&] {
    for (auto it = writers.begin(); it != writers.end();) {
      int status = 0;
      if (::waitpid(*it, &status, WNOHANG) == *it) {
        writerStatus.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status));
        it = writers.erase(it);
      } else {
        ++it;
      }
    }
    return !writers.empty();
  };
  while (timed ? elapsed() < seconds : writing() && elapsed() < seconds) {
    // The rebuild comes amid the writes: after the first checks, or on
    // the set rhythm.
    const bool rebuildDue = rebuildEvery > 0 ? elapsed() > rebuildEvery * static_cast<double>(rebuilds + 1)
                                             : rebuilds == 0 && (timed ? elapsed() > seconds / 2 : checks == 3);
    if (rebuildDue) {
      ASSERT_EQ(finish(startIndexTool({"create", d + "/S.DBF", "KEY", d + "/S.NTX"}, d + "/create.out")), 0)
          << "the rebuild failed: " << readFile(d + "/create.out");
      ++rebuilds;
    }
    const int outcome = finish(startIndexTool({"check", d + "/S.DBF", d + "/S.NTX"}, d + "/check.out"));
    ++checks;
    if (outcome == 3) {
      ++busy;
    } else if (outcome != 0) {
      ++falseAlarms;
      ADD_FAILURE() << "check said: " << readFile(d + "/check.out");
    }
  }
  writeFile(d + "/stop", "");
  for (pid_t w : writers) writerStatus.push_back(finish(w));
  for (int status : writerStatus) EXPECT_EQ(status, 0) << "a writer ended on an error";
  EXPECT_EQ(finish(walker), 0) << "the reader ended on an error";
  EXPECT_EQ(finish(backups), 0) << "a backup failed";
  EXPECT_EQ(falseAlarms, 0) << "of " << checks << " checks";
  EXPECT_GE(rebuilds, 1);
  const pid_t verify = start({"verify", d, "11", "22", "33"}, d + "/verify.out");
  EXPECT_EQ(finish(verify), 0) << readFile(d + "/verify.out");
  std::printf("walk: %sbackup: %sverify: %s", readFile(d + "/walk.out").c_str(), readFile(d + "/backup.out").c_str(),
              readFile(d + "/verify.out").c_str());
  std::printf("%.0f s: %ld checks (%ld busy, %ld false alarms), %ld rebuilds\n", elapsed(), checks, busy, falseAlarms,
              rebuilds);
}

TEST(Reliability, KilledAtRandomTableAndIndexAlwaysAgree) {
  // A writer of appends, counter edits, key changes and memos, killed at
  // a random instant, again and again: every time the next program finds
  // the table whole and its index agreeing with it (finishing a change the
  // kill cut short first), with no page lost. KUVO2_KILLS sets how many
  // (scripts/reliability.sh runs 1000).
  ScratchDir dir;
  const std::string d = dir.dir().string();
  ASSERT_EQ(runTool({"init", d}), 0);
  std::mt19937 rng(99);
  const long kills = setting("KUVO2_KILLS", 30);
  long disagreements = 0;
  for (long k = 0; k < kills; ++k) {
    pid_t pid = start({"run", d, std::to_string(k % 90 + 10), "100000", std::to_string(rng())});
    usleep(static_cast<useconds_t>(5000 + rng() % 60000));
    kill(pid, SIGKILL);
    finish(pid);
    const int outcome = finish(start({"check", d}, d + "/check.out"));
    ASSERT_NE(outcome, 1) << "the table did not survive kill " << k;
    if (outcome != 0) {
      ++disagreements;
      ADD_FAILURE() << "after kill " << k << ": " << readFile(d + "/check.out");
      ASSERT_EQ(finish(startIndexTool({"create", d + "/S.DBF", "KEY", d + "/S.NTX"})), 0);
    }
  }
  RecordProperty("kills", static_cast<int>(kills));
  RecordProperty("disagreements", static_cast<int>(disagreements));
  std::printf("%ld kills, %ld times the index disagreed with the table\n", kills, disagreements);
}

}  // namespace
}  // namespace kuvo::testing
