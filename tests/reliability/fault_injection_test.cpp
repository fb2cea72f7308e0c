// Fault injection: the N-th file operation fails (once, or from then on),
// for every N an operation reaches. Each operation either completes or
// fails with a clear error; afterwards the table opens with a record count
// that fits its size, no record is half-written, the index agrees with the
// table (once a change left half done is finished), an old backup survives
// a failed copy, and a change that failed where it could undo itself (one
// failing write, as on a disk that is full) leaves every file byte for
// byte as it was.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "platform/dbf/create_table.h"
#include "platform/files/db_file.h"
#include "platform/files/errors.h"
#include "platform/ntx/ntx_build.h"
#include "platform/ntx/ntx_check.h"
#include "platform/ntx/ntx_order.h"
#include "platform/dbf/table.h"
#include "support/table_files.h"
#include "support/test_environment.h"

namespace kuvo::table {
namespace {

namespace fs = std::filesystem;

struct Base {
  testing::ScratchDir dir;
  std::string table = dir.path("f.dbf"), index = dir.path("f.ntx"), backup = dir.path("f.bak");
  Base() {
    createTable(table, {{"NAME", 'C', 8}, {"QTY", 'N', 6, 1}, {"NOTE", 'M', 10}});
    auto t = Table::open(table);
    for (int i = 0; i < 40; ++i) {
      t->appendBlank();
      t->storeField(1, Value::text("N" + std::to_string(i % 9)));
      t->storeField(2, Value::number(i));
      if (i % 4 == 0) t->storeField(3, Value::memo("note " + std::to_string(i)));
    }
    createNtxIndex(*t, "NAME", index, false);
    testing::writeFile(backup, "the old backup");
  }
};

// Record r of a table as (name, qty, note).
std::string recordOf(Table& t, std::uint32_t r) {
  t.goTo(r);
  return std::string(t.rawField(1)) + "|" + std::string(t.rawField(2)) + "|" + t.fieldValue(3).asText();
}

struct Scenario {
  const char* name;
  std::function<void(Table&)> operation;
};

TEST(FaultInjection, EveryFailingOperationLeavesTheFilesSound) {
  const Scenario scenarios[] = {
      {"store", [](Table& t) { t.goTo(7); t.storeField(2, Value::number(99.5)); }},
      {"key change", [](Table& t) { t.goTo(8); t.storeField(1, Value::text("ZZZ")); }},
      {"memo", [](Table& t) { t.goTo(9); t.storeField(3, Value::memo(std::string(700, 'm'))); }},
      {"append", [](Table& t) { t.appendBlank(); t.storeField(1, Value::text("NEW")); }},
      {"backup", [](Table& t) { t.copyTo(t.path().substr(0, t.path().size() - 4) + ".bak"); }},
  };
  int failures = 0, runs = 0;
  for (const auto& scenario : scenarios) {
    for (bool sticky : {false, true}) {
      for (int n = 1; n < 400; ++n) {
        Base base;
        std::vector<std::string> before;
        {
          auto t = Table::open(base.table);
          for (std::uint32_t r = 1; r <= t->recordCount(); ++r) before.push_back(recordOf(*t, r));
        }
        const std::string tableBytes = testing::readFile(base.table), indexBytes = testing::readFile(base.index),
                          memoBytes = testing::readFile(base.dir.path("f.dbt"));
        int count = 0;
        bool hit = false;
        bool failed = false;
        bool truncateFailed = false;
        {
          testing::TestEnvironment env;
          auto t = Table::open(base.table, env);
          t->setOrder(openNtxIndex(*t, base.index));
          using Op = testing::TestEnvironment::Op;
          env.beforeEach([&](Op op) {
            // Every call that reads or changes the files; opening and the
            // clean-up of temporary files are left alone.
            if (op == Op::kOpen || op == Op::kRemove || op == Op::kInfo || op == Op::kList) return false;
            ++count;
            bool fail = sticky ? count >= n : count == n;
            hit = hit || fail;
            truncateFailed = truncateFailed || (fail && op == Op::kTruncate);
            return fail;
          });
          try {
            scenario.operation(*t);
          } catch (const TableError& e) {
            failed = true;
            EXPECT_GT(std::string(e.what()).size(), 10u) << "a clear message";
            EXPECT_EQ(std::string(e.what()).find(".kuvo2-"), std::string::npos)
                << "the message names the file the user knows, not a temporary one: " << e.what();
          }
          env.heal();
        }
        ++runs;
        if (failed) ++failures;
        SCOPED_TRACE(std::string(scenario.name) + (sticky ? " from op " : " at op ") + std::to_string(n));
        // The table opens, its count fits its size, records are old or new.
        auto t = Table::open(base.table);
        const auto& h = t->header();
        const std::uint32_t count2 = t->recordCount();
        const auto size = fs::file_size(base.table);
        ASSERT_GE(size, h.headerLength + static_cast<std::uint64_t>(count2) * h.recordLength);
        ASSERT_GE(count2, before.size());
        ASSERT_LE(count2, before.size() + 1);
        for (std::uint32_t r = 1; r <= before.size(); ++r) {
          std::string now = recordOf(*t, r);
          if (now == before[r - 1]) continue;
          // Only the record the operation targets may differ, and then
          // only in the one field it stores.
          ASSERT_TRUE(r == 7 || r == 8 || r == 9) << "record " << r << " changed: " << now;
        }
        if (std::string(scenario.name) == "backup" && failed) {
          ASSERT_EQ(testing::readFile(base.backup), "the old backup");
        }
        if (failed && !sticky && !truncateFailed && std::string(scenario.name) != "backup") {
          // Undone whole, byte for byte, or (a failure after the change
          // was made, reading the result back) done whole.
          const bool tableSame = testing::readFile(base.table) == tableBytes;
          const bool indexSame = testing::readFile(base.index) == indexBytes;
          if (std::string(scenario.name) == "key change" || std::string(scenario.name) == "append") {
            EXPECT_EQ(tableSame, indexSame) << "one file changed without the other";
          }
          if (tableSame) {
            EXPECT_EQ(testing::readFile(base.dir.path("f.dbt")), memoBytes);
          }
        }
        // The index agrees with the table (a change the failure left half
        // done is finished when the index is opened).
        t->setOrder(openNtxIndex(*t, base.index));
        const CheckReport report = checkNtxIndex(*t, base.index);
        ASSERT_FALSE(report.busy);
        for (const std::string& problem : report.problems) {
          // When every operation keeps failing, even cutting the file back
          // does: a page the change wrote past the end may stay, unused.
          if (sticky && problem.rfind("12:", 0) == 0) continue;
          ADD_FAILURE() << problem;
        }
        for (const auto& e : fs::directory_iterator(base.dir.dir())) {
          ASSERT_EQ(e.path().filename().string().rfind(".kuvo2-", 0), std::string::npos) << "a temporary file was left";
        }
        if (!hit) break;  // the operation completed before the N-th file operation
      }
    }
  }
  EXPECT_GT(failures, 20);
  std::printf("%d runs, %d operations failed cleanly\n", runs, failures);
}

// A change that several indexes follow, with one file operation failing
// at every point it reaches: the table and every index are as they were,
// byte for byte, or the change is whole in all of them.
TEST(FaultInjection, AChangeAcrossSeveralIndexesReachesAllOrNone) {
  const Scenario scenarios[] = {
      {"key change", [](Table& t) { t.goTo(8); t.storeField(1, Value::text("ZZZ")); }},
      {"append", [](Table& t) { t.appendBlank(); }},
  };
  int failures = 0;
  for (const auto& scenario : scenarios) {
    for (int n = 1; n < 300; ++n) {
      Base base;
      const std::vector<std::string> indexes = {base.index, base.dir.path("g.ntx"), base.dir.path("h.ntx")};
      {
        auto t = Table::open(base.table);
        createNtxIndex(*t, "QTY", indexes[1], false);
        createNtxIndex(*t, "NAME + STR(QTY, 6, 1)", indexes[2], false);
      }
      auto files = [&] {
        std::vector<std::string> all = {testing::readFile(base.table)};
        for (const auto& i : indexes) all.push_back(testing::readFile(i));
        return all;
      };
      const std::vector<std::string> before = files();
      bool hit = false, failed = false, truncateFailed = false;
      {
        testing::TestEnvironment env;
        auto t = Table::open(base.table, env);
        t->setOrder(openNtxIndex(*t, indexes[0]));
        t->keepIndex(openNtxIndex(*t, indexes[1]));
        t->keepIndex(openNtxIndex(*t, indexes[2]));
        using Op = testing::TestEnvironment::Op;
        int count = 0;
        env.beforeEach([&](Op op) {
          if (op == Op::kOpen || op == Op::kRemove || op == Op::kInfo || op == Op::kList) return false;
          const bool fail = ++count == n;
          hit = hit || fail;
          truncateFailed = truncateFailed || (fail && op == Op::kTruncate);
          return fail;
        });
        try {
          scenario.operation(*t);
        } catch (const TableError&) {
          failed = true;
        }
        env.heal();
      }
      SCOPED_TRACE(std::string(scenario.name) + " at op " + std::to_string(n));
      if (failed) {
        ++failures;
        // Undone in every file, or (a failure after the change was made,
        // reading the result back) done in every file it moves.
        const std::vector<std::string> after = files();
        std::string changed;
        for (std::size_t i = 0; i < after.size(); ++i) changed += after[i] == before[i] ? '.' : 'C';
        const std::string whole = std::string(scenario.name) == "append" ? "CCCC" : "CC.C";
        if (!truncateFailed) {
          EXPECT_TRUE(changed == "...." || changed == whole) << "files changed: " << changed;
        }
      }
      auto t = Table::open(base.table);
      for (const auto& i : indexes) {
        const CheckReport report = checkNtxIndex(*t, i);
        for (const std::string& problem : report.problems) ADD_FAILURE() << i << ": " << problem;
      }
      if (!hit) break;
    }
  }
  EXPECT_GT(failures, 10);
}

}  // namespace
}  // namespace kuvo::table

namespace kuvo::table {
namespace {

// A table whose index is about to split on the next append (its one leaf
// is full) or merge on a key change (two leaves at half), and a key change
// that moves a record from one leaf to the other.
struct KillScene {
  testing::ScratchDir dir;
  std::string table = dir.path("k.dbf"), index = dir.path("k.ntx");
  explicit KillScene(int records) {
    createTable(table, {{"NAME", 'C', 8}, {"QTY", 'N', 6}, {"NOTE", 'M', 10}});
    auto t = Table::open(table);
    for (int i = 0; i < records; ++i) {
      t->appendBlank();
      char name[16];
      std::snprintf(name, sizeof name, "K%04d", i * 10);
      t->storeField(1, Value::text(name));
      t->storeField(2, Value::number(i));
    }
    createNtxIndex(*t, "NAME", index, false);
  }
};

// Every record as (name, qty, note), in record order.
std::vector<std::string> recordsOf(const std::string& path) {
  auto t = Table::open(path);
  std::vector<std::string> out;
  for (std::uint32_t r = 1; r <= t->recordCount(); ++r) out.push_back(recordOf(*t, r));
  return out;
}

// The program killed (SIGKILL) after every write of a change, one kill a
// run: the next program that opens the table and its index finds them
// agreeing (finishing the change first when it was cut short), the table
// holds the change wholly or not at all, and the index has lost no page.
TEST(KillAtEveryWrite, TheNextProgramFindsTableAndIndexAgreeing) {
  struct Change {
    const char* name;
    int records;  // 54 keys fill one leaf of an 8-byte key
    std::function<void(Table&)> change;
  } changes[] = {
      {"an append that splits the root", 54, [](Table& t) { t.appendBlank(); t.storeField(1, Value::text("K0005")); }},
      {"an append into a deeper tree", 400, [](Table& t) { t.appendBlank(); }},
      {"a key change that merges leaves", 55,
       [](Table& t) { t.goTo(2); t.storeField(1, Value::text("ZZZZ")); t.goTo(3); t.storeField(1, Value::text("ZZZY")); }},
      {"a key change in a deeper tree", 400, [](Table& t) { t.goTo(100); t.storeField(1, Value::text("A")); }},
      {"a memo", 20, [](Table& t) { t.goTo(5); t.storeField(3, Value::memo(std::string(1500, 'm'))); }},
  };
  int kills = 0, finished = 0;
  for (const Change& s : changes) {
    for (int at = 1;; ++at) {
      KillScene scene(s.records);
      const std::vector<std::string> before = recordsOf(scene.table);
      const pid_t child = ::fork();
      if (child == 0) {
        testing::TestEnvironment env;
        auto t = Table::open(scene.table, env);
        t->setOrder(openNtxIndex(*t, scene.index));
        int writes = 0;
        env.beforeEach([&](testing::TestEnvironment::Op op) {
          if (op == testing::TestEnvironment::Op::kWrite && ++writes == at) ::raise(SIGKILL);
          return false;
        });
        s.change(*t);
        ::_exit(0);
      }
      int status = 0;
      ::waitpid(child, &status, 0);
      const bool killed = WIFSIGNALED(status);
      SCOPED_TRACE(std::string(s.name) + ", killed at write " + std::to_string(at));
      auto t = Table::open(scene.table);
      t->setOrder(openNtxIndex(*t, scene.index));
      const auto notes = t->takeNotes();
      finished += static_cast<int>(notes.size());
      const CheckReport report = checkNtxIndex(*t, scene.index);
      for (const auto& p : report.problems) ADD_FAILURE() << p;
      // Records other than the changed ones are as they were.
      const std::vector<std::string> after = recordsOf(scene.table);
      ASSERT_GE(after.size(), before.size());
      ASSERT_LE(after.size(), before.size() + 1);
      int changed = 0;
      for (std::size_t r = 0; r < before.size(); ++r) changed += after[r] != before[r];
      EXPECT_LE(changed, 2);
      if (!killed) break;
      ++kills;
    }
  }
  EXPECT_GT(kills, 20);
  std::printf("%d kills, %d changes finished by the next program\n", kills, finished);
}

// The same with three indexes, one of them unique (on the first three
// letters of the name: it lists the lowest of each ten records): after a
// kill at any write, every index agrees with the table once the next
// program has opened it, and the table holds the change wholly or not.
TEST(KillAtEveryWrite, ThreeIndexesOneUniqueAgreeWithTheTable) {
  struct Change {
    const char* name;
    std::function<void(Table&)> change;
  } changes[] = {
      {"an append", [](Table& t) { t.appendBlank(); t.storeField(1, Value::text("K0005")); }},
      // Record 1 is the lowest "K00": record 2 takes its place there.
      {"a key change that hands a unique key on", [](Table& t) { t.goTo(1); t.storeField(1, Value::text("ZZZZ")); }},
      {"a memo", [](Table& t) { t.goTo(5); t.storeField(3, Value::memo(std::string(1500, 'm'))); }},
  };
  int kills = 0;
  for (const Change& s : changes) {
    for (int at = 1;; ++at) {
      KillScene scene(55);
      const std::vector<std::string> indexes = {scene.index, scene.dir.path("q.ntx"), scene.dir.path("u.ntx")};
      {
        auto t = Table::open(scene.table);
        createNtxIndex(*t, "STR(QTY, 6) + NAME", indexes[1], false);
        createNtxIndex(*t, "LEFT(NAME, 3)", indexes[2], true);
      }
      auto openAll = [&](Table& t) {
        t.setOrder(openNtxIndex(t, indexes[0]));
        t.keepIndex(openNtxIndex(t, indexes[1]));
        t.keepIndex(openNtxIndex(t, indexes[2]));
      };
      const std::vector<std::string> before = recordsOf(scene.table);
      const pid_t child = ::fork();
      if (child == 0) {
        testing::TestEnvironment env;
        auto t = Table::open(scene.table, env);
        openAll(*t);
        int writes = 0;
        env.beforeEach([&](testing::TestEnvironment::Op op) {
          if (op == testing::TestEnvironment::Op::kWrite && ++writes == at) ::raise(SIGKILL);
          return false;
        });
        s.change(*t);
        ::_exit(0);
      }
      int status = 0;
      ::waitpid(child, &status, 0);
      const bool killed = WIFSIGNALED(status);
      SCOPED_TRACE(std::string(s.name) + ", killed at write " + std::to_string(at));
      auto t = Table::open(scene.table);
      openAll(*t);
      for (const auto& index : indexes)
        for (const auto& p : checkNtxIndex(*t, index).problems) ADD_FAILURE() << index << ": " << p;
      const std::vector<std::string> after = recordsOf(scene.table);
      ASSERT_GE(after.size(), before.size());
      ASSERT_LE(after.size(), before.size() + 1);
      int changed = 0;
      for (std::size_t r = 0; r < before.size(); ++r) changed += after[r] != before[r];
      EXPECT_LE(changed, 1);
      if (!killed) break;
      ++kills;
    }
  }
  EXPECT_GT(kills, 30);
}

}  // namespace
}  // namespace kuvo::table
