// One table and index used by two engines at once (open-file-description
// locks make two opens in one process behave as two programs): readers
// never meet a half-made change, a key change or append either happens in
// both files or in neither, a rebuild and a check share the index safely,
// unique indexes and records moved elsewhere keep the session going.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

#include "platform/dbf/create_table.h"
#include "platform/files/db_file.h"
#include "platform/files/errors.h"
#include "platform/files/le.h"
#include "platform/ntx/ntx_build.h"
#include "platform/ntx/ntx_check.h"
#include "platform/ntx/ntx_order.h"
#include "platform/dbf/table.h"
#include "platform/files/lock_ranges.h"
#include "support/table_files.h"
#include "support/test_environment.h"

namespace kuvo::table {
namespace {

// NAME C8 and N N5 with `records` records named k000, k001, ... (each name
// `repeat` times), indexed on NAME.
struct Shared {
  testing::ScratchDir dir;
  std::string path = dir.path("s.dbf");
  std::string index = dir.path("s.ntx");
  explicit Shared(int records, int repeat = 1, bool unique = false) {
    createTable(path, {{"NAME", 'C', 8}, {"N", 'N', 5}});
    auto t = Table::open(path);
    for (int i = 0; i < records; ++i) {
      t->appendBlank();
      char name[16];
      std::snprintf(name, sizeof name, "k%03d", i / repeat);
      t->storeField(1, Value::text(name));
      t->storeField(2, Value::number(i));
    }
    createNtxIndex(*t, "NAME", index, unique);
  }
  // Tables opened here wait for locks on a fake clock: a refused lock
  // costs no real time.
  testing::TestEnvironment env;
  std::unique_ptr<Table> open() {
    auto t = Table::open(path, env);
    t->setOrder(openNtxIndex(*t, index));
    return t;
  }
  std::string sound() {
    auto t = Table::open(path);
    CheckReport r = checkNtxIndex(*t, index);
    return r.ok() ? "" : (r.busy ? "busy" : r.problems.front());
  }
};

// Another program's hold of the index lock, through a description of its own.
class IndexLockHolder {
 public:
  explicit IndexLockHolder(const std::string& index) : fd_(::open(index.c_str(), O_RDWR | O_CLOEXEC)) {}
  ~IndexLockHolder() {
    release();
    ::close(fd_);
  }
  bool take() { return set(F_WRLCK); }
  void release() { set(F_UNLCK); }

 private:
  bool set(short type) {
    struct flock fl{};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = kLockBase;
    fl.l_len = kIndexLockLength;
    return ::fcntl(fd_, F_OFD_SETLK, &fl) == 0;
  }
  int fd_;
};

std::vector<std::uint32_t> walk(Table& t) {
  std::vector<std::uint32_t> out;
  for (t.goTop(); !t.eof(); t.skip(1)) out.push_back(t.recno());
  return out;
}

TEST(SharedUse, AReaderWaitsForAWriterAndNeverSeesItsHalfChange) {
  // The writer holds the lock with the root page torn; the reader's steps
  // wait, and go on over the whole tree once it is mended and let go.
  Shared s(600);
  auto reader = s.open();
  reader->goTop();
  const std::string good = testing::readFile(s.index);
  const std::uint32_t root = le32(reinterpret_cast<const std::uint8_t*>(good.data()) + 4);
  IndexLockHolder writer(s.index);
  ASSERT_TRUE(writer.take());
  std::string torn = good;
  std::fill(torn.begin() + root, torn.begin() + root + 1024, '\0');
  testing::writeFile(s.index, torn);
  // The writer mends the page and lets go while the reader pauses in its
  // wait for the lock.
  int pauses = 0;
  s.env.onSleep([&] {
    if (++pauses != 3) return;
    testing::writeFile(s.index, good);
    writer.release();
  });
  std::uint32_t steps = 0;
  for (; !reader->eof(); reader->skip(1)) ++steps;
  EXPECT_GE(pauses, 3) << "the reader waited";
  EXPECT_EQ(steps, 600u);
}

TEST(SharedUse, AKeyChangeOrAppendThatCannotHaveTheIndexLockWritesNothing) {
  Shared s(40);
  auto t = s.open();
  t->goTo(7);
  ASSERT_TRUE(t->lockRecord());
  const std::string table = testing::readFile(s.path), index = testing::readFile(s.index);
  s.env.failNth(testing::TestEnvironment::Op::kLock, 1, true);  // every lock is refused
  EXPECT_THROW(t->storeField(1, Value::text("zzz")), LockedError);
  EXPECT_THROW(t->appendBlank(), LockedError);
  s.env.heal();
  EXPECT_EQ(testing::readFile(s.path), table);
  EXPECT_EQ(testing::readFile(s.index), index);
  // A field that is no key needs no index lock.
  t->storeField(2, Value::number(99));
  EXPECT_EQ(s.sound(), "");
}

// Another program holds the whole table in each of the classic forms (and
// the append byte alone): an append is refused before anything is
// written, and so is an edit, in every form that covers records.
TEST(SharedUse, EveryFormOfTheWholeTableLockRefusesAppendsAndEditsWritingNothing) {
  struct Case {
    const char* name;
    std::uint64_t start, length;
    bool editsRefused;
  } cases[] = {
      {"from the first record byte", kLockBase + 1, kLockBase, true},
      {"from the append byte", kLockBase, kLockBase, true},
      {"the superset of both", kLockBase, kLockBase + 1, true},
      {"the append byte alone", kLockBase, 1, false},
  };
  for (const Case& c : cases) {
    Shared s(10);
    auto t = s.open();
    DbFile other(system::systemEnvironment(), s.path, DbFile::Mode::kReadWrite);
    ASSERT_TRUE(other.lock(c.start, c.length)) << c.name;
    const std::string table = testing::readFile(s.path), index = testing::readFile(s.index);
    EXPECT_THROW(t->appendBlank(), LockedError) << c.name;
    t->goTo(3);
    if (c.editsRefused) {
      EXPECT_THROW(t->storeField(1, Value::text("zzz")), LockedError) << c.name;
      EXPECT_THROW(t->storeField(2, Value::number(5)), LockedError) << c.name;
    }
    EXPECT_EQ(testing::readFile(s.path), table) << c.name;
    EXPECT_EQ(testing::readFile(s.index), index) << c.name;
    other.unlock(c.start, c.length);
    t->appendBlank();
    EXPECT_EQ(t->recordCount(), 11u) << c.name;
    EXPECT_EQ(s.sound(), "") << c.name;
  }
}

TEST(SharedUse, AKeyChangeOfARecordTheIndexLacksWritesNothing) {
  Shared s(20);
  auto t = Table::open(s.path);
  t->appendBlank();  // record 21, which the index does not list
  t->storeField(1, Value::text("k500"));
  t->setOrder(openNtxIndex(*t, s.index));
  t->goTo(21);
  const std::string table = testing::readFile(s.path), index = testing::readFile(s.index);
  EXPECT_THROW(t->storeField(1, Value::text("k001")), CorruptFile);
  EXPECT_EQ(testing::readFile(s.path), table);
  EXPECT_EQ(testing::readFile(s.index), index);
}

TEST(SharedUse, TerminationDuringAKeyChangeWaitsForBothFiles) {
  // SIGTERM at each write of a key change and of an append: the process
  // ends only once the record and its index entry are both written.
  for (int at = 1;; ++at) {
    Shared s(30);
    const pid_t child = ::fork();
    if (child == 0) {
      auto t = s.open();
      t->goTo(3);
      int writes = 0;
      s.env.beforeEach([&](testing::TestEnvironment::Op op) {
        if (op == testing::TestEnvironment::Op::kWrite && ++writes == at) ::raise(SIGTERM);
        return false;
      });
      t->storeField(1, Value::text("zzz"));
      t->appendBlank();
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(s.sound(), "") << "SIGTERM at write " << at;
    if (WIFEXITED(status)) break;
    ASSERT_TRUE(WIFSIGNALED(status));
  }
}

TEST(SharedUse, ARebuildWhileAnEditorHasTheIndexOpen) {
  Shared s(300, 3);
  auto editor = s.open();
  editor->goTop();
  {
    auto other = Table::open(s.path);
    createNtxIndex(*other, "NAME", s.index, false);
  }
  // The editor goes on in the new file: a key change, an append, a walk.
  editor->goTo(10);
  editor->storeField(1, Value::text("aaa"));
  editor->appendBlank();
  editor->storeField(1, Value::text("k050"));
  EXPECT_EQ(s.sound(), "");
  EXPECT_EQ(walk(*editor).size(), 301u);
  EXPECT_EQ(walk(*editor).front(), 10u);

  // While another program holds the index lock, the rebuild does not start.
  const std::string before = testing::readFile(s.index);
  auto other = Table::open(s.path, s.env);
  s.env.failNth(testing::TestEnvironment::Op::kLock, 1, true);
  EXPECT_THROW(createNtxIndex(*other, "NAME", s.index, false), LockedError);
  s.env.heal();
  EXPECT_EQ(testing::readFile(s.index), before);
}

TEST(SharedUse, ACheckOfALockedIndexSaysBusyNotDamaged) {
  Shared s(100);
  IndexLockHolder writer(s.index);
  ASSERT_TRUE(writer.take());
  auto t = Table::open(s.path, s.env);
  CheckReport report = checkNtxIndex(*t, s.index);  // the whole wait, on the fake clock
  EXPECT_TRUE(report.busy);
  EXPECT_TRUE(report.problems.empty());
  EXPECT_FALSE(report.ok());
  writer.release();
  EXPECT_TRUE(checkNtxIndex(*t, s.index, 0.05).ok());
}

TEST(SharedUse, AUniqueIndexListsTheFirstRecordOfEachKey) {
  // 30 records, names k000..k009 three times each: the unique index lists
  // records 1, 4, 7, ...
  Shared s(30, 3, true);
  auto t = s.open();
  EXPECT_EQ(walk(*t).size(), 10u);
  t->goTo(4);  // k001, listed
  // Record 4 leaves k001, where record 5 takes its place, and comes before
  // record 16 in k005, which it takes over: still one entry per key.
  t->storeField(1, Value::text("k005"));
  const std::vector<std::uint32_t> listed = {1, 5, 7, 10, 13, 4, 19, 22, 25, 28};
  EXPECT_EQ(walk(*t), listed);
  // Movement goes on from an unlisted record: to the first entry not below its key.
  t->goTo(16);  // k005, no longer listed
  t->skip(1);
  EXPECT_EQ(t->recno(), 4u);  // k005's listed record
  t->goTo(16);
  t->skip(-1);
  EXPECT_EQ(t->recno(), 13u);  // k004
  t->goTo(4);
  t->storeField(1, Value::text("k100"));  // a new key; record 16 is k005's again
  EXPECT_EQ(walk(*t), (std::vector<std::uint32_t>{1, 5, 7, 10, 13, 16, 19, 22, 25, 28, 4}));
  EXPECT_EQ(s.sound(), "");
  // A backup holds every record: the listed ones in key order, then the rest.
  t->copyTo(s.dir.path("s.bak"));
  auto copy = Table::open(s.dir.path("s.bak"));
  EXPECT_EQ(copy->recordCount(), 30u);
  copy->goTo(1);
  EXPECT_EQ(std::string(copy->rawField(1)), "k000    ");
  copy->goTo(11);
  EXPECT_EQ(std::string(copy->rawField(1)), "k100    ");
  copy->goTo(12);
  EXPECT_EQ(copy->fieldValue(2).asNumber(), 1);  // record 2 (N = 1), the first not listed
}

TEST(SharedUse, MovementGoesOnFromWhereAnotherProgramMovedTheRecord) {
  // Keys k000..k009; the reader stands on k003 (record 4); another program
  // changes that record's key to k0065, between k006 and k007.
  Shared s(10);
  auto reader = s.open();
  reader->goTop();
  reader->skip(3);
  ASSERT_EQ(reader->recno(), 4u);
  auto writer = s.open();
  writer->goTo(4);
  writer->storeField(1, Value::text("k0065"));
  reader->skip(1);
  EXPECT_EQ(reader->recno(), 8u);  // k007, after the record's new place
  reader->skip(-1);
  EXPECT_EQ(reader->recno(), 4u);
  reader->skip(-1);
  EXPECT_EQ(reader->recno(), 7u);  // k006
}

// The table's record order per index, as a reader walking each sees it.
std::vector<std::uint32_t> walkIndex(const std::string& table, const std::string& index) {
  auto t = Table::open(table);
  t->setOrder(openNtxIndex(*t, index));
  return walk(*t);
}

TEST(SharedUse, SeveralIndexesFollowEveryChangeOrNoneWhenOneIsLocked) {
  Shared s(30, 3);  // names repeat: k000 x3, k001 x3, ...
  const std::string byN = s.dir.path("n.ntx"), byBoth = s.dir.path("both.ntx");
  {
    auto t = Table::open(s.path);
    createNtxIndex(*t, "N", byN, false);
    createNtxIndex(*t, "NAME + STR(N, 5)", byBoth, false);
  }
  auto t = s.open();
  t->keepIndex(openNtxIndex(*t, byN));
  t->keepIndex(openNtxIndex(*t, byBoth));
  const std::vector<std::string> paths = {s.path, s.index, byN, byBoth};
  auto files = [&] {
    std::vector<std::string> all;
    for (const auto& p : paths) all.push_back(testing::readFile(p));
    return all;
  };
  // Which files differ, as one letter each ('.' same, 'C' changed).
  auto changed = [&](const std::vector<std::string>& before) {
    const auto after = files();
    std::string out;
    for (std::size_t i = 0; i < after.size(); ++i) out += after[i] == before[i] ? '.' : 'C';
    return out;
  };

  // Another program keeps one index locked: a change that moves the
  // record in it, and an append, are refused and write nothing anywhere.
  for (const std::string& lockedIndex : {s.index, byN, byBoth}) {
    IndexLockHolder other(lockedIndex);
    ASSERT_TRUE(other.take());
    const auto before = files();
    t->goTo(5);
    EXPECT_THROW(t->storeField(2, Value::number(999)), LockedError) << lockedIndex;  // moves n and both
    EXPECT_THROW(t->storeField(1, Value::text("a")), LockedError) << lockedIndex;    // moves s and both
    EXPECT_THROW(t->appendBlank(), LockedError) << lockedIndex;
    t->unlockRecord();
    EXPECT_EQ(changed(before), "....") << lockedIndex;
  }

  // With every lock free, key changes of each kind and appends reach every
  // index: each lists every record once, sorted by its own key.
  t->goTo(5);
  t->storeField(2, Value::number(999));
  t->goTo(6);
  t->storeField(1, Value::text("a"));
  t->goTo(7);
  t->storeField(1, Value::text("zz"));
  t->storeField(2, Value::number(-4));
  t->appendBlank();
  t->storeField(1, Value::text("k0015"));
  t->storeField(2, Value::number(7));
  t->appendBlank();
  t->unlockRecord();
  t->close();
  for (const std::string& index : {s.index, byN, byBoth}) {
    auto check = Table::open(s.path);
    const CheckReport report = checkNtxIndex(*check, index);
    EXPECT_TRUE(report.ok()) << index << ": " << (report.problems.empty() ? "" : report.problems.front());
  }
  const std::vector<std::uint32_t> byName = walkIndex(s.path, s.index);
  ASSERT_EQ(byName.size(), 32u);
  EXPECT_EQ(byName[0], 32u);  // the blank name sorts first
  EXPECT_EQ(byName[1], 6u);   // "a"
  EXPECT_EQ(byName.back(), 7u);  // "zz"
  const std::vector<std::uint32_t> byNumber = walkIndex(s.path, byN);
  EXPECT_EQ(byNumber.front(), 7u);  // -4
  EXPECT_EQ(byNumber.back(), 5u);   // 999
  const std::vector<std::uint32_t> byCompound = walkIndex(s.path, byBoth);
  EXPECT_EQ(std::count(byCompound.begin(), byCompound.end(), 31u), 1);
  EXPECT_EQ(byCompound.back(), 7u);
}

TEST(SharedUse, AnIndexOfAnotherTableOrWithForeignKeysIsRefused) {
  Shared s(20);
  Shared other(5, 2);  // k000 k000 k001 k001 k002
  auto t = Table::open(s.path);
  {
    // Built on a smaller table: its last entry names a record this table
    // has, but holds another key.
    auto order = openNtxIndex(*t, other.index);
    EXPECT_THROW(checkIndexBelongs(*t, *order), CorruptFile);
  }
  {
    // An index of a larger table names records this one lacks.
    auto small = Table::open(other.path);
    auto order = openNtxIndex(*small, s.index);
    try {
      checkIndexBelongs(*small, *order);
      ADD_FAILURE() << "an index naming record 20 of a 5-record table was taken";
    } catch (const CorruptFile& e) {
      EXPECT_NE(std::string(e.what()).find("another table"), std::string::npos) << e.what();
    }
  }
  auto own = openNtxIndex(*t, s.index);
  EXPECT_NO_THROW(checkIndexBelongs(*t, *own));
}

TEST(SharedUse, ACheckThatOpensBetweenASwitchAndTheChainingSeesTheChainWhole) {
  // A writer switches its new tree in, then chains the old tree's pages
  // free: the chain's head moves without a new version. A check that read
  // the header in between, and took its lock once the writer was done,
  // must follow the chain from where it starts now.
  Shared s(400);
  {
    auto t = s.open();
    t->goTo(7);
    t->storeField(1, Value::text("zzz"));  // frees the old path's pages
    t->unlockRecord();
  }
  const std::string done = testing::readFile(s.index);
  std::string between = done;
  between.replace(8, 4, std::string(4, '\0'));  // the head as it was before the chaining
  testing::writeFile(s.index, between);
  auto t = Table::open(s.path, s.env);
  bool restored = false;
  s.env.beforeEach([&](testing::TestEnvironment::Op op) {
    // The writer finishes its chaining while the check waits for its lock.
    if (op == testing::TestEnvironment::Op::kLock && !restored) {
      restored = true;
      testing::writeFile(s.index, done);
    }
    return false;
  });
  const CheckReport report = checkNtxIndex(*t, s.index);
  s.env.heal();
  EXPECT_TRUE(restored);
  EXPECT_TRUE(report.ok()) << (report.problems.empty() ? "" : report.problems.front());
}

}  // namespace
}  // namespace kuvo::table
