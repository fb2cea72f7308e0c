// The changes of an index: inserts, deletes and key changes keep it sound
// and in the same order as a simple model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <cstdio>
#include <map>
#include <random>
#include <set>

#include "platform/dbf/create_table.h"
#include "platform/files/errors.h"
#include "platform/ntx/key_encoding.h"
#include "platform/ntx/ntx_build.h"
#include "platform/ntx/ntx_check.h"
#include "platform/ntx/ntx_order.h"
#include "platform/dbf/table.h"
#include "support/table_files.h"
#include "support/test_environment.h"

namespace kuvo::table {
namespace {

std::string firstProblem(const CheckReport& r) { return r.problems.empty() ? "" : r.problems.front(); }

// Entry edits of `file` as one change of the index alone (the table is
// not written), run through the index's change steps.
void changeEntries(ntx::NtxFile& file, const std::function<void()>& edits) {
  file.beginChange();
  try {
    edits();
    file.writeChange();
    file.switchChange();
  } catch (...) {
    file.abandonChange();
    file.endChange();
    throw;
  }
  file.endChange();
}

std::vector<std::pair<std::string, std::uint32_t>> walk(Table& t) {
  std::vector<std::pair<std::string, std::uint32_t>> out;
  for (t.goTop(); !t.eof(); t.skip(1)) out.emplace_back(std::string(t.rawField(1)), t.recno());
  return out;
}

TEST(NtxUpdate, RandomEditsAppendsAndKeyChangesAgainstAModel) {
  testing::ScratchDir dir;
  const std::string table = dir.path("r.dbf"), index = dir.path("r.ntx");
  createTable(table, {{"K", 'C', 6}, {"PAD", 'C', 4}});
  auto t = Table::open(table);
  createNtxIndex(*t, "K", index, false);
  t->setOrder(openNtxIndex(*t, index));

  std::mt19937 rng(20261216);
  std::map<std::uint32_t, std::string> model;  // record -> key
  auto randomKey = [&] {
    // A small key space gives long runs of equal keys.
    int kind = static_cast<int>(rng() % 10);
    if (kind < 4) return std::string("SAME  ");
    char buf[8];
    std::snprintf(buf, sizeof buf, "%06u", static_cast<unsigned>(rng() % (kind < 7 ? 40 : 100000)));
    return std::string(buf);
  };
  for (int batch = 0; batch < 30; ++batch) {
    for (int op = 0; op < 100; ++op) {
      if (model.empty() || rng() % 3 == 0) {
        t->appendBlank();  // a blank key first, then the real one
        std::string key = randomKey();
        t->storeField(1, Value::text(key));
        model[t->recno()] = key;
      } else {
        std::uint32_t r = static_cast<std::uint32_t>(rng() % model.size()) + 1;
        t->goTo(r);
        std::string key = rng() % 4 == 0 ? std::string("      ") : randomKey();
        t->storeField(1, Value::text(key));
        model[r] = key;
      }
    }
    auto report = checkNtxIndex(*t, index);
    ASSERT_TRUE(report.ok()) << "batch " << batch << ": " << firstProblem(report);
    auto entries = walk(*t);
    ASSERT_EQ(entries.size(), model.size());
    std::multiset<std::pair<std::string, std::uint32_t>> want, got(entries.begin(), entries.end());
    for (auto& [r, k] : model) want.emplace(k, r);
    ASSERT_TRUE(std::equal(want.begin(), want.end(), got.begin(), got.end())) << "batch " << batch;
    for (std::size_t i = 1; i < entries.size(); ++i) ASSERT_LE(entries[i - 1].first, entries[i].first);
    // The straight walk over pages scattered by the changes agrees.
    std::vector<std::uint32_t> whole;
    t->order()->forEachRecno([&](std::uint32_t r) { whole.push_back(r); });
    ASSERT_EQ(whole.size(), entries.size());
    for (std::size_t i = 0; i < whole.size(); ++i) ASSERT_EQ(whole[i], entries[i].second) << "batch " << batch;
  }
  EXPECT_GT(model.size(), 800u);

  // A reader that knows only the file format walks the same entries.
  std::string ours;
  for (const auto& [key, recno] : walk(*t)) {
    ours += std::to_string(recno) + " ";
    for (unsigned char c : key) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", c);
      ours += hex;
    }
    ours += "\n";
  }
  FILE* pipe = ::popen(("/usr/bin/python3 " KUVO2_SOURCE_DIR "/tests/tools/ntx_walk.py '" + index + "'").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string theirs;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) theirs.append(buf, n);
  EXPECT_EQ(::pclose(pipe), 0);
  EXPECT_EQ(theirs, ours);
}

TEST(NtxUpdate, AChangedKeyGoesAfterEveryEqualKey) {
  testing::ScratchDir dir;
  const std::string table = dir.path("d.dbf"), index = dir.path("d.ntx");
  createTable(table, {{"K", 'C', 3}});
  auto t = Table::open(table);
  for (const char* k : {"B", "A", "B", "C", "B"}) {
    t->appendBlank();
    t->storeField(1, Value::text(k));
  }
  createNtxIndex(*t, "K", index, false);
  t->setOrder(openNtxIndex(*t, index));
  t->goTo(2);
  t->storeField(1, Value::text("B"));  // record 2 joins the B's: after the last one
  std::vector<std::uint32_t> order;
  for (const auto& e : walk(*t)) order.push_back(e.second);
  EXPECT_EQ(order, (std::vector<std::uint32_t>{1, 3, 5, 2, 4}));
  // Positioning finds record 2 among its equals whatever their order.
  t->goTo(2);
  t->skip(1);
  EXPECT_EQ(t->recno(), 4u);
  t->goTo(2);
  t->skip(-1);
  EXPECT_EQ(t->recno(), 5u);
}

TEST(NtxUpdate, DeletingEveryKeyShrinksTheTreeToAnEmptyRoot) {
  testing::ScratchDir dir;
  const std::string table = dir.path("e.dbf"), index = dir.path("e.ntx");
  createTable(table, {{"K", 'C', 40}});  // long keys: few per page, a deep tree
  auto t = Table::open(table);
  const int n = 600;
  for (int i = 0; i < n; ++i) {
    t->appendBlank();
    t->storeField(1, Value::text("key " + std::to_string((i * 7919) % n)));
  }
  createNtxIndex(*t, "K", index, false);
  auto file = ntx::NtxFile::open(index);
  std::vector<std::pair<std::string, std::uint32_t>> entries;
  for (bool more = file->top(); more; more = file->next()) entries.emplace_back(file->currentKey(), file->currentRecno());
  std::shuffle(entries.begin(), entries.end(), std::mt19937(7));
  std::size_t left = entries.size();
  for (const auto& [key, recno] : entries) {
    changeEntries(*file, [&] { file->removeEntry(key, recno); });
    --left;
    if (left % 50 == 0) {
      auto report = checkNtxIndex(*t, index);
      // Structure only: the content no longer matches the table on purpose.
      for (const auto& p : report.problems) ASSERT_TRUE(p[0] == '8') << left << ": " << p;
      std::size_t count = 0;
      for (bool more = file->top(); more; more = file->next()) ++count;
      ASSERT_EQ(count, left);
    }
  }
  EXPECT_FALSE(file->top());
  // A missing entry is reported, and the index is left as it was.
  EXPECT_THROW(changeEntries(*file, [&] { file->removeEntry("key 1", 1); }), CorruptFile);
  EXPECT_FALSE(file->top());
}

TEST(NtxUpdate, AnotherProgramsChangeIsSeenWhileBrowsing) {
  testing::ScratchDir dir;
  const std::string table = dir.path("s.dbf"), index = dir.path("s.ntx");
  createTable(table, {{"K", 'C', 4}});
  {
    auto t = Table::open(table);
    for (const char* k : {"A", "C", "E", "G"}) {
      t->appendBlank();
      t->storeField(1, Value::text(k));
    }
    createNtxIndex(*t, "K", index, false);
  }
  auto mine = Table::open(table);
  mine->setOrder(openNtxIndex(*mine, index));
  auto theirs = Table::open(table);
  theirs->setOrder(openNtxIndex(*theirs, index));
  mine->goTop();
  mine->skip(1);
  ASSERT_EQ(mine->recno(), 2u);  // on "C"
  theirs->goTo(4);
  theirs->storeField(1, Value::text("D"));  // "G" becomes "D": now between C and E
  theirs->appendBlank();
  theirs->storeField(1, Value::text("B"));
  mine->skip(1);
  EXPECT_EQ(mine->recno(), 4u);  // "D"
  mine->skip(-1);
  mine->skip(-1);
  EXPECT_EQ(mine->recno(), 5u);  // "B"
  EXPECT_TRUE(checkNtxIndex(*mine, index).ok());
}

TEST(NtxUpdate, NumberDateAndLogicalKeys) {
  // The key encodings of the format, including negatives.
  struct Case {
    double value;
    int width, decimals;
    const char* key;
  } cases[] = {{123, 6, 0, "000123"},   {-123, 6, 0, ",,,+*)"}, {1.5, 6, 1, "0001.5"},
               {-1.5, 6, 1, ",,,+.'"},  {-0.5, 6, 1, ",,,,.'"}, {0, 6, 1, "0000.0"},
               {-99.9, 5, 1, ",##.#"},  {-12.34, 8, 2, ",,,+*.)("}};
  for (const auto& c : cases) EXPECT_EQ(encodeKey(Value::number(c.value), c.width, c.decimals), c.key) << c.value;
  EXPECT_EQ(encodeKey(Value::date(19980521), 8, 0), "19980521");
  EXPECT_EQ(encodeKey(Value::date(0), 8, 0), "        ");
  EXPECT_EQ(encodeKey(Value::logical(true), 1, 0), "T");
  // A number too wide for the key is refused (the change is then not
  // made); a double with no exact decimal (5e-324) keys at the key's
  // decimals.
  EXPECT_THROW(encodeKey(Value::number(1e6), 4, 0), StoreRefused);
  EXPECT_THROW(encodeKey(Value::number(-1e6), 4, 0), StoreRefused);
  EXPECT_THROW(encodeKey(Value::number(-1e300), 6, 2), StoreRefused);
  // A bare double field's key holds every double: too wide ones take the
  // widest key of their sign.
  EXPECT_EQ(encodeKey(Value::number(1e6), 4, 0, WideNumbers::kClamp), "9999");
  EXPECT_EQ(encodeKey(Value::number(-1e300), 6, 2, WideNumbers::kClamp), ",##.##");
  EXPECT_EQ(encodeKey(Value::number(5e-324), 6, 2), "000.00");
  EXPECT_EQ(encodeKey(Value::dateTime({20000229, 45045001}), 17, 0), "20000229123045001");
  EXPECT_EQ(encodeKey(Value::dateTime({}), 17, 0), std::string(17, ' '));

  testing::ScratchDir dir;
  const std::string table = dir.path("n.dbf"), index = dir.path("n.ntx");
  createTable(table, {{"AMOUNT", 'N', 7, 2}, {"WHEN", 'D', 8}});
  auto t = Table::open(table);
  const double values[] = {5.25, -3.5, 0, -100.01, 42, -0.01, 1000};
  for (double v : values) {
    t->appendBlank();
    t->storeField(1, Value::number(v));
  }
  t->appendBlank();  // a blank amount sorts as zero
  createNtxIndex(*t, "AMOUNT", index, false);
  t->setOrder(openNtxIndex(*t, index));
  std::vector<double> seen;
  for (t->goTop(); !t->eof(); t->skip(1)) seen.push_back(t->fieldValue(1).asNumber());
  EXPECT_EQ(seen, (std::vector<double>{-100.01, -3.5, -0.01, 0, 0, 5.25, 42, 1000}));
  t->goTo(1);
  EXPECT_THROW(t->storeField(1, Value::number(123456)), StoreRefused);  // too wide for field and key
  t->storeField(1, Value::number(-7));
  EXPECT_TRUE(checkNtxIndex(*t, index).ok());

  const std::string dates = dir.path("w.ntx");
  t->setOrder(nullptr);
  t->goTo(1);
  t->storeField(2, Value::date(20300101));
  t->goTo(2);
  t->storeField(2, Value::date(19500101));
  createNtxIndex(*t, "DTOS(WHEN)", dates, false);
  t->setOrder(openNtxIndex(*t, dates));
  t->goBottom();
  EXPECT_EQ(t->recno(), 1u);
  t->skip(-1);
  EXPECT_EQ(t->recno(), 2u);  // the empty dates sort first
}

TEST(NtxUpdate, UniqueIndexKeepsTheFirstRecordOfAKey) {
  testing::ScratchDir dir;
  const std::string table = dir.path("u.dbf"), index = dir.path("u.ntx");
  createTable(table, {{"K", 'C', 2}});
  auto t = Table::open(table);
  for (const char* k : {"X", "Y", "X"}) {
    t->appendBlank();
    t->storeField(1, Value::text(k));
  }
  EXPECT_EQ(createNtxIndex(*t, "K", index, true), 2u);
  t->setOrder(openNtxIndex(*t, index));
  std::vector<std::uint32_t> order;
  for (const auto& e : walk(*t)) order.push_back(e.second);
  EXPECT_EQ(order, (std::vector<std::uint32_t>{1, 2}));
}

}  // namespace
}  // namespace kuvo::table

namespace kuvo::table {
namespace {

// A unique index after every random key edit and append lists exactly
// what a rebuild lists (for each distinct key, its lowest record), and the
// verifier agrees; the classic case from the field first.
TEST(NtxUniqueUpdate, EditsAndAppendsKeepTheLowestRecordOfEachKey) {
  testing::ScratchDir dir;
  const std::string table = dir.path("u.dbf"), index = dir.path("u.ntx"), rebuilt = dir.path("v.ntx");
  createTable(table, {{"NAME", 'C', 4}});
  auto t = Table::open(table);
  for (const char* name : {"A", "B", "A", "C", "B"}) {
    t->appendBlank();
    t->storeField(1, Value::text(name));
  }
  createNtxIndex(*t, "NAME", index, true);
  t->setOrder(openNtxIndex(*t, index));
  auto rebuild = [&] {
    auto fresh = Table::open(table);
    createNtxIndex(*fresh, "NAME", rebuilt, true);
    fresh->setOrder(openNtxIndex(*fresh, rebuilt));
    return walk(*fresh);
  };
  using Entries = std::vector<std::pair<std::string, std::uint32_t>>;
  EXPECT_EQ(walk(*t), (Entries{{"A   ", 1}, {"B   ", 2}, {"C   ", 4}}));
  t->goTo(1);
  t->storeField(1, Value::text("D"));
  t->goTo(2);
  t->storeField(1, Value::text("C"));
  EXPECT_EQ(walk(*t), (Entries{{"A   ", 3}, {"B   ", 5}, {"C   ", 2}, {"D   ", 1}}));
  EXPECT_TRUE(checkNtxIndex(*t, index).ok());

  std::mt19937 rng(21);
  const char* names[] = {"A", "B", "C", "D", "E", "F", "    "};
  for (int step = 0; step < 400; ++step) {
    t->recordCount();
    if (rng() % 5 == 0) {
      t->appendBlank();
    } else {
      t->goTo(static_cast<std::uint32_t>(rng() % t->recordCount()) + 1);
    }
    t->storeField(1, Value::text(names[rng() % 7]));
    const auto report = checkNtxIndex(*t, index);
    ASSERT_TRUE(report.ok()) << "step " << step << ": " << firstProblem(report);
    ASSERT_EQ(walk(*t), rebuild()) << "step " << step;
  }
}

// The verifier knows the invariant: a unique index that lists a later
// record of a key (each entry's key matching its record) is reported, and
// so is one that misses a key.
TEST(NtxUniqueUpdate, TheVerifierReportsAUniqueIndexThatIsNotWhatARebuildGives) {
  testing::ScratchDir dir;
  const std::string table = dir.path("u.dbf"), index = dir.path("u.ntx");
  createTable(table, {{"NAME", 'C', 4}});
  auto t = Table::open(table);
  for (const char* name : {"A", "B", "A"}) {
    t->appendBlank();
    t->storeField(1, Value::text(name));
  }
  createNtxIndex(*t, "NAME", index, true);
  auto only = [&](const char* number) {
    const auto report = checkNtxIndex(*t, index);
    EXPECT_FALSE(report.problems.empty());
    for (const auto& p : report.problems) EXPECT_EQ(p.rfind(number, 0), 0u) << p;
  };
  auto file = ntx::NtxFile::open(index);
  changeEntries(*file, [&] {
    file->removeEntry("A   ", 1);
    file->insertEntry("A   ", 3);  // A3 where a rebuild lists A1
  });
  only("11:");
  changeEntries(*file, [&] { file->removeEntry("B   ", 2); });  // no entry at all for B
  only("11:");
}

}  // namespace
}  // namespace kuvo::table

namespace kuvo::table {
namespace {

// Freed pages are reused: a 10,000-key index after many random key changes
// stays within half again the size of a fresh build of the same keys, and
// the verifier finds no page leaked. KUVO2_CHURN_CHANGES sets how many
// changes (the issue's figure is 100,000; the suite runs 20,000).
TEST(NtxChurn, FreedPagesAreReusedSoTheFileStaysNearAFreshBuildsSize) {
  const char* setting = std::getenv("KUVO2_CHURN_CHANGES");
  const long changes = setting ? std::atol(setting) : 20000;
  testing::ScratchDir dir;
  const std::string table = dir.path("c.dbf"), index = dir.path("c.ntx"), fresh = dir.path("f.ntx");
  createTable(table, {{"K", 'C', 8}});
  std::mt19937 rng(7);
  auto randomKey = [&] {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08u", static_cast<unsigned>(rng() % 100000000));
    return std::string(buf);
  };
  {
    auto t = Table::open(table);
    for (int i = 0; i < 10000; ++i) {
      t->appendBlank();
      t->storeField(1, Value::text(randomKey()));
    }
    createNtxIndex(*t, "K", index, false);
  }
  testing::TestEnvironment env;
  env.skipFlushes();
  auto t = Table::open(table, env);
  t->setOrder(openNtxIndex(*t, index));
  for (long i = 0; i < changes; ++i) {
    t->goTo(static_cast<std::uint32_t>(rng() % 10000) + 1);
    t->storeField(1, Value::text(randomKey()));
  }
  const auto report = checkNtxIndex(*t, index);
  ASSERT_TRUE(report.ok()) << firstProblem(report);
  createNtxIndex(*t, "K", fresh, false);
  const auto churned = std::filesystem::file_size(index), rebuilt = std::filesystem::file_size(fresh);
  std::printf("after %ld key changes: %ju bytes, a fresh build %ju (%.2f times)\n", changes,
              static_cast<std::uintmax_t>(churned), static_cast<std::uintmax_t>(rebuilt),
              static_cast<double>(churned) / static_cast<double>(rebuilt));
  EXPECT_LE(churned, rebuilt * 3 / 2);
}

}  // namespace
}  // namespace kuvo::table

namespace kuvo::table {
namespace {

// The steps of a change run in their order: the states they pass through,
// and every step out of its order refused (std::logic_error) with the
// index as it was.
TEST(NtxChangeState, StepsRunInTheirOrderAndAStepOutOfOrderIsRefused) {
  testing::ScratchDir dir;
  const std::string table = dir.path("s.dbf"), index = dir.path("s.ntx");
  createTable(table, {{"K", 'C', 4}});
  {
    auto t = Table::open(table);
    for (const char* k : {"A", "B", "C"}) {
      t->appendBlank();
      t->storeField(1, Value::text(k));
    }
    createNtxIndex(*t, "K", index, false);
  }
  using State = ntx::NtxFile::ChangeState;
  {
    auto file = ntx::NtxFile::open(index);
    std::vector<State> seen = {file->changeState()};
    file->beginChange();
    seen.push_back(file->changeState());
    file->insertEntry("D   ", 4);
    file->writeChange();
    seen.push_back(file->changeState());
    file->switchChange();
    seen.push_back(file->changeState());
    file->endChange();
    seen.push_back(file->changeState());
    EXPECT_EQ(seen, (std::vector<State>{State::kIdle, State::kBegun, State::kWritten, State::kSwitched, State::kIdle}));
  }
  const struct {
    const char* name;
    std::function<void(ntx::NtxFile&)> steps;
  } misuses[] = {
      {"a write before the begin", [](ntx::NtxFile& f) { f.writeChange(); }},
      {"an end before the begin", [](ntx::NtxFile& f) { f.endChange(); }},
      {"an entry edit before the begin", [](ntx::NtxFile& f) { f.insertEntry("E   ", 5); }},
      {"a begin twice", [](ntx::NtxFile& f) { f.beginChange(); f.beginChange(); }},
      {"a switch before the write", [](ntx::NtxFile& f) { f.beginChange(); f.insertEntry("E   ", 5); f.switchChange(); }},
      {"an entry edit after the write",
       [](ntx::NtxFile& f) { f.beginChange(); f.writeChange(); f.removeEntry("A   ", 1); }},
      {"an unswitch before the switch", [](ntx::NtxFile& f) { f.beginChange(); f.writeChange(); f.unswitchChange(); }},
      {"an abandon after the switch",
       [](ntx::NtxFile& f) { f.beginChange(); f.writeChange(); f.switchChange(); f.abandonChange(); }},
  };
  for (const auto& m : misuses) {
    SCOPED_TRACE(m.name);
    auto file = ntx::NtxFile::open(index);
    const std::string before = testing::readFile(index);
    EXPECT_THROW(m.steps(*file), std::logic_error);
    // The caller's clean-up: a change begun is ended (the switched one
    // changed nothing, so it settles with the index as it was).
    if (file->changeState() != State::kIdle) file->endChange();
    EXPECT_EQ(file->changeState(), State::kIdle);
    EXPECT_TRUE(testing::readFile(index) == before) << "the index changed";
  }
}

}  // namespace
}  // namespace kuvo::table
