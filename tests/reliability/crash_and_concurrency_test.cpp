// Crashes and two editors, through the kuvo2-stress tool. The counts here
// are CI-sized; scripts/reliability.sh runs the long versions (KUVO2_KILLS,
// KUVO2_EDITOR_OPS).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/table_files.h"

namespace kuvo::testing {
namespace {

long setting(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v ? std::atol(v) : fallback;
}

pid_t start(const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(KUVO2_STRESS));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int devnull = ::open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    execv(KUVO2_STRESS, argv.data());
    _exit(127);
  }
  return pid;
}

int finish(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

int runTool(const std::vector<std::string>& args) { return finish(start(args)); }

TEST(Reliability, TwoEditorsAtOnceLoseNothing) {
  ScratchDir dir;
  const std::string d = dir.dir().string();
  ASSERT_EQ(runTool({"init", d}), 0);
  const std::string ops = std::to_string(setting("KUVO2_EDITOR_OPS", 300));
  pid_t a = start({"run", d, "11", ops, "1"});
  pid_t b = start({"run", d, "22", ops, "2"});
  EXPECT_EQ(finish(a), 0);
  EXPECT_EQ(finish(b), 0);
  EXPECT_EQ(runTool({"verify", d, "11", "22"}), 0);
}

TEST(Reliability, KilledAtRandomTheTableAlwaysOpens) {
  ScratchDir dir;
  const std::string d = dir.dir().string();
  ASSERT_EQ(runTool({"init", d}), 0);
  std::mt19937 rng(99);
  const long kills = setting("KUVO2_KILLS", 20);
  long indexBroken = 0;
  for (long k = 0; k < kills; ++k) {
    pid_t pid = start({"run", d, std::to_string(k % 90 + 10), "100000", std::to_string(rng())});
    usleep(static_cast<useconds_t>(20000 + rng() % 150000));
    kill(pid, SIGKILL);
    finish(pid);
    int outcome = runTool({"check", d});
    ASSERT_NE(outcome, 1) << "the table did not survive kill " << k;
    if (outcome == 3) {
      // Reported broken, never silently wrong: a rebuild mends it.
      ++indexBroken;
      pid_t rebuild = fork();
      if (rebuild == 0) {
        execl(KUVO2_INDEX, KUVO2_INDEX, "create", (d + "/S.DBF").c_str(), "KEY", (d + "/S.NTX").c_str(), nullptr);
        _exit(127);
      }
      ASSERT_EQ(finish(rebuild), 0);
      ASSERT_EQ(runTool({"check", d}), 0);
    }
  }
  RecordProperty("kills", static_cast<int>(kills));
  RecordProperty("index_rebuilds", static_cast<int>(indexBroken));
  std::printf("%ld kills survived, the index was reported broken %ld times and rebuilt\n", kills, indexBroken);
}

}  // namespace
}  // namespace kuvo::testing
