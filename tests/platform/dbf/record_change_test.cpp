// The coordinator of a record change, with none, one and three indexes
// (one of them unique): a field store, a key change, a delete mark, an
// append and a memo store, each with one file operation failing at every
// point it reaches. A change that fails leaves every file byte for byte
// as it was, or (a failure after the change was made) every file as the
// same change leaves it when nothing fails; the indexes agree with the
// table either way.
#include "platform/dbf/record_change.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/dbf/create_table.h"
#include "platform/dbf/table.h"
#include "platform/files/errors.h"
#include "platform/ntx/ntx_build.h"
#include "platform/ntx/ntx_check.h"
#include "platform/ntx/ntx_order.h"
#include "support/table_files.h"
#include "support/test_environment.h"

namespace kuvo::table {
namespace {

namespace fs = std::filesystem;

// A table of 40 records (NAME C(8) repeating N0..N8, QTY N(6,1), a memo on
// every fourth) with its indexes: on NAME, on NAME and QTY, and a unique
// one on NAME, which lists only the lowest record of each name. A name
// change moves the record in all three, a quantity change in the second.
struct Scene {
  testing::ScratchDir dir;
  std::vector<std::string> indexNames = {"f.ntx", "g.ntx", "u.ntx"};
  Scene() {
    createTable(dir.path("f.dbf"), {{"NAME", 'C', 8}, {"QTY", 'N', 6, 1}, {"NOTE", 'M', 10}});
    auto t = Table::open(dir.path("f.dbf"));
    for (int i = 0; i < 40; ++i) {
      t->appendBlank();
      t->storeField(1, Value::text("N" + std::to_string(i % 9)));
      t->storeField(2, Value::number(i));
      if (i % 4 == 0) t->storeField(3, Value::memo("note " + std::to_string(i)));
    }
    createNtxIndex(*t, "NAME", dir.path("f.ntx"), false);
    createNtxIndex(*t, "NAME + STR(QTY, 6, 1)", dir.path("g.ntx"), false);
    createNtxIndex(*t, "NAME", dir.path("u.ntx"), true);
  }
  // Every file of the table (table, memo, indexes) copied into `to`.
  void copyInto(const testing::ScratchDir& to) const {
    for (const auto& e : fs::directory_iterator(dir.dir())) fs::copy_file(e.path(), to.dir() / e.path().filename());
  }
};

std::vector<std::string> filesOf(const testing::ScratchDir& d, const std::vector<std::string>& names) {
  std::vector<std::string> all;
  for (const auto& n : names) all.push_back(testing::readFile(d.path(n)));
  return all;
}

// The first `count` indexes of the scene opened over `t`: the first as
// its order, the others kept current beside it.
void openIndexes(Table& t, const testing::ScratchDir& d, const Scene& scene, int count) {
  for (int i = 0; i < count; ++i) {
    auto order = openNtxIndex(t, d.path(scene.indexNames[static_cast<std::size_t>(i)]));
    if (i == 0) t.setOrder(std::move(order));
    else t.keepIndex(std::move(order));
  }
}

struct Change {
  const char* name;
  std::function<void(Table&)> run;
};

const Change kChanges[] = {
    {"field store", [](Table& t) { t.goTo(7); t.storeField(2, Value::number(99.5)); }},
    // Record 8 is the lowest N7: the unique index lists record 17 instead.
    {"key change", [](Table& t) { t.goTo(8); t.storeField(1, Value::text("ZZZ")); }},
    {"key change to a listed key", [](Table& t) { t.goTo(30); t.storeField(1, Value::text("N0")); }},
    {"delete mark", [](Table& t) { t.goTo(9); t.setDeleted(true); }},
    {"append", [](Table& t) { t.appendBlank(); }},
    {"memo store", [](Table& t) { t.goTo(10); t.storeField(3, Value::memo(std::string(700, 'm'))); }},
};

constexpr system::CivilDate kToday{2026, 12, 18};

TEST(RecordChange, AFaultAtEveryFileOperationLeavesEveryFileAsItWasOrTheChangeWhole) {
  const Scene scene;
  int failures = 0;
  for (int indexes : {0, 1, 3}) {
    std::vector<std::string> names = {"f.dbf", "f.dbt"};
    for (int i = 0; i < indexes; ++i) names.push_back(scene.indexNames[static_cast<std::size_t>(i)]);
    for (const Change& change : kChanges) {
      // The change with nothing failing: what "whole" is.
      std::vector<std::string> before, whole;
      {
        testing::ScratchDir d;
        scene.copyInto(d);
        before = filesOf(d, names);
        testing::TestEnvironment env;
        env.setToday(kToday);
        auto t = Table::open(d.path("f.dbf"), env);
        openIndexes(*t, d, scene, indexes);
        change.run(*t);
        t->close();
        whole = filesOf(d, names);
      }
      for (int n = 1;; ++n) {
        SCOPED_TRACE(std::string(change.name) + " with " + std::to_string(indexes) + " indexes, failing op " +
                     std::to_string(n));
        testing::ScratchDir d;
        scene.copyInto(d);
        bool hit = false, failed = false, truncateFailed = false;
        {
          testing::TestEnvironment env;
          env.setToday(kToday);
          auto t = Table::open(d.path("f.dbf"), env);
          openIndexes(*t, d, scene, indexes);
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
            change.run(*t);
          } catch (const TableError& e) {
            failed = true;
            EXPECT_GT(std::string(e.what()).size(), 10u) << "a clear message";
          }
          env.heal();
        }
        if (failed) {
          ++failures;
          const std::vector<std::string> after = filesOf(d, names);
          std::string state;
          for (std::size_t i = 0; i < after.size(); ++i)
            state += after[i] == before[i] ? (after[i] == whole[i] ? '=' : '.') : after[i] == whole[i] ? 'W' : '?';
          // '.' as it was, 'W' as the whole change leaves it, '=' both.
          const bool asItWas = state.find_first_of("W?") == std::string::npos;
          const bool changeWhole = state.find_first_of(".?") == std::string::npos;
          std::string files;
          for (const auto& name : names) files += name + " ";
          if (!truncateFailed) {
            EXPECT_TRUE(asItWas || changeWhole) << "files " << files << ": " << state;
          }
        }
        // Whatever happened, each index agrees with the table once opened
        // (a change left half done is finished then).
        auto t = Table::open(d.path("f.dbf"));
        openIndexes(*t, d, scene, indexes);
        for (int i = 0; i < indexes; ++i) {
          const std::string index = d.path(scene.indexNames[static_cast<std::size_t>(i)]);
          for (const std::string& problem : checkNtxIndex(*t, index).problems) ADD_FAILURE() << index << ": " << problem;
        }
        if (!hit) break;  // the change completed before the n-th file operation
      }
    }
  }
  EXPECT_GT(failures, 100);
}

// A key change whose old entry an index lacks is refused before anything
// is written: with one index, and with three that the change all moves.
TEST(RecordChange, AMissingOldEntryRefusesTheChangeWritingNothing) {
  const Scene scene;
  for (int indexes : {1, 3}) {
    SCOPED_TRACE(std::to_string(indexes) + " indexes");
    testing::ScratchDir d;
    scene.copyInto(d);
    // The damaged index lists record 8 under another name: it was built
    // on a copy where record 8 had changed.
    const std::string damaged = indexes == 1 ? "f.ntx" : "g.ntx";
    {
      testing::ScratchDir other;
      scene.copyInto(other);
      auto t = Table::open(other.path("f.dbf"));
      t->goTo(8);
      t->storeField(1, Value::text("OTHER"));
      createNtxIndex(*t, indexes == 1 ? "NAME" : "NAME + STR(QTY, 6, 1)", other.path(damaged), false);
      fs::copy_file(other.path(damaged), d.path(damaged), fs::copy_options::overwrite_existing);
    }
    std::vector<std::string> names = {"f.dbf", "f.dbt"};
    for (int i = 0; i < indexes; ++i) names.push_back(scene.indexNames[static_cast<std::size_t>(i)]);
    const std::vector<std::string> before = filesOf(d, names);
    {
      auto t = Table::open(d.path("f.dbf"));
      openIndexes(*t, d, scene, indexes);
      t->goTo(8);
      EXPECT_THROW(t->storeField(1, Value::text("AAA")), CorruptFile);
    }
    const std::vector<std::string> after = filesOf(d, names);
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_TRUE(after[i] == before[i]) << names[i] << " changed";
  }
}

}  // namespace
}  // namespace kuvo::table
