/*
 * Exercises Table::copyTo on real files in scratch directories. A typical test builds or imports a
 * table, copies it, then reopens the result or compares bytes on disk. Two outcomes are checked: a
 * finished copy holds the same records, in record order or in the order of the current index, and
 * a refused or failed one leaves the target's former contents and no temporary file. Failures,
 * lock states and changes by other programs are injected through hooks that TestEnvironment runs
 * before file operations and during sleeps, so a table must be opened with that environment for
 * them to take effect.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <sys/wait.h>

#include <csignal>
#include <chrono>
#include <filesystem>

#include "platform/dbf/create_table.h"
#include "platform/files/db_file.h"
#include "platform/files/errors.h"
#include "platform/files/le.h"
#include "platform/files/lock_ranges.h"
#include "platform/ntx/ntx_build.h"
#include "platform/ntx/ntx_order.h"
#include "platform/dbf/table.h"
#include "platform/system/temporary_files.h"
#include "support/table_files.h"
#include "support/test_environment.h"

namespace kuvo::table {
namespace {

using Op = testing::TestEnvironment::Op;

// A copy, failed or not, leaves no temporary file of its own behind.
void expectNoTemporaryFile(const testing::ScratchDir& dir) {
  // With a start position of 0, rfind can match only at the beginning of the name, so this is a
  // prefix test: npos means the name does not start with the temporary prefix.
  for (const auto& e : std::filesystem::directory_iterator(dir.dir()))
    EXPECT_EQ(e.path().filename().string().rfind(".kuvo2-", 0), std::string::npos) << "temporary file left";
}

TEST(Copy, EveryRecordWithDeletedMarksAndMemos) {
  testing::ScratchDir dir;
  std::string path = dir.path("t.dbf");
  testing::writeFile(path, testing::readFile(testing::realFixture("test.dbf")));
  testing::writeFile(dir.path("t.dbt"), testing::readFile(testing::realFixture("test.dbt")));
  ::chmod(path.c_str(), 0640);
  auto t = Table::open(path);
  // The copy has to visit the other records too, so a position on record 3 shows whether it is
  // restored afterwards.
  t->goTo(3);
  t->copyTo(dir.path("t.bak"));
  EXPECT_EQ(t->recno(), 3u) << "the position is kept";

  // The backup's memo may not be t.dbt: that name belongs to the open table.
  EXPECT_EQ(testing::readFile(dir.path("t.dbt")), testing::readFile(testing::realFixture("test.dbt")));
  ASSERT_TRUE(std::filesystem::exists(dir.path("t.bak.dbt")));
  auto copy = Table::open(dir.path("t.bak"));
  EXPECT_EQ(copy->recordCount(), 3u);
  EXPECT_EQ(testing::canonicalDump(*copy), testing::canonicalDump(*t));
  copy->goTo(2);
  EXPECT_TRUE(copy->deleted());
  struct stat st{};
  ::stat(dir.path("t.bak").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the copy has the table's permissions";
}

TEST(Copy, ReplacesAnOldBackupAndReadsBackIndependently) {
  testing::ScratchDir dir;
  std::string path = dir.path("c.dbf");
  createTable(path, {{"NAME", 'C', 12}, {"N", 'N', 4}, {"NOTE", 'M', 10}});
  auto t = Table::open(path);
  for (int i = 0; i < 300; ++i) {
    t->appendBlank();
    t->storeField(1, Value::text("row " + std::to_string(i)));
    t->storeField(2, Value::number(i));
    // Memos go to rows 0, 7, 14 up to 294, which makes 43 of the 300; the others keep an empty
    // memo field, so the copy meets both kinds.
    if (i % 7 == 0) t->storeField(3, Value::memo("memo " + std::to_string(i)));
  }
  testing::writeFile(dir.path("c.bak"), "an old backup");
  t->copyTo(dir.path("c.bak"));
  EXPECT_EQ(testing::independentDump(dir.path("c.bak")), testing::canonicalDump(*t));
}

TEST(Copy, RefusesToReplaceAFileOfTheOpenTable) {
  testing::ScratchDir dir;
  // The table itself carries the backup's usual extension, so the target and the source are one
  // file.
  std::string path = dir.path("x.bak");
  createTable(path, {{"A", 'C', 3}});
  auto t = Table::open(path);
  t->appendBlank();
  std::string before = testing::readFile(path);
  EXPECT_THROW(t->copyTo(path), StoreRefused);
  EXPECT_EQ(testing::readFile(path), before);
  expectNoTemporaryFile(dir);
}

TEST(Copy, AFailedCopyLeavesTheOldBackupIntact) {
  testing::ScratchDir dir;
  std::string path = dir.path("f.dbf");
  createTable(path, {{"A", 'C', 3}});
  testing::TestEnvironment env;
  auto t = Table::open(path, env);
  for (int i = 0; i < 10; ++i) t->appendBlank();
  testing::writeFile(dir.path("f.bak"), "old backup");
  for (Op failing : {Op::kWrite, Op::kCopy, Op::kRename, Op::kSync, Op::kTemporary}) {
    // A hook that returns true makes the operation fail. Only one kind fails per round, so the
    // copy gets as far as its first operation of that kind and has to clean up from there.
    env.beforeEach([&](Op op) { return op == failing; });
    EXPECT_THROW(t->copyTo(dir.path("f.bak")), IoError);
    env.heal();
    EXPECT_EQ(testing::readFile(dir.path("f.bak")), "old backup");
    // Counts every entry instead of looking for a prefix, so a leftover under any name is noticed;
    // the two expected are f.dbf and f.bak.
    int files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.dir())) ++files;
    EXPECT_EQ(files, 2) << "no temporary file may be left";
  }
}

TEST(Copy, ASymbolicLinkTargetIsReplacedNotFollowed) {
  testing::ScratchDir dir;
  std::string path = dir.path("s.dbf");
  createTable(path, {{"A", 'C', 3}});
  auto t = Table::open(path);
  t->appendBlank();
  testing::writeFile(dir.path("precious"), "keep me");
  // Writing through the link would overwrite "precious". The copy must replace the directory entry
  // s.bak itself, which is why the link is gone afterwards and its former target is untouched.
  std::filesystem::create_symlink(dir.path("precious"), dir.path("s.bak"));
  t->copyTo(dir.path("s.bak"));
  EXPECT_EQ(testing::readFile(dir.path("precious")), "keep me");
  EXPECT_FALSE(std::filesystem::is_symlink(dir.path("s.bak")));
  EXPECT_EQ(Table::open(dir.path("s.bak"))->recordCount(), 1u);
}

// A table without memos, in the order of an index with long runs of equal
// keys: the copy holds the records in the order the index walk gives.
struct Indexed {
  // Member order matters: path and index are initialised from dir, and members are destroyed in
  // reverse, so the table goes before the environment it was opened with and the directory goes
  // last.
  testing::ScratchDir dir;
  std::string path = dir.path("o.dbf");
  std::string index = dir.path("o.ntx");
  testing::TestEnvironment env;
  std::unique_ptr<Table> t;
  explicit Indexed(int records) {
    createTable(path, {{"NAME", 'C', 8}, {"N", 'N', 6}});
    t = Table::open(path, env);
    for (int i = 0; i < records; ++i) {
      t->appendBlank();
      // The remainder gives 13 different keys, so 2000 records yield runs of about 154 equal ones.
      // As 7919 % 13 is 2, records 1, 2 and 3 get k0, k2 and k4, and neighbours in the table are
      // apart in the index.
      t->storeField(1, Value::text("k" + std::to_string((i * 7919) % 13)));
      t->storeField(2, Value::number(i));
    }
    createNtxIndex(*t, "NAME", index, false);
    t->setOrder(openNtxIndex(*t, index));
  }
  // Follows whatever order the given table has: the index order for the fixture's own table, plain
  // record order for a copy opened without an index. It moves the table's position, so a test that
  // checks the position must do so first.
  std::vector<std::string> walk(Table& table) {
    std::vector<std::string> rows;
    for (table.goTop(); !table.eof(); table.skip(1))
      rows.push_back(std::string(table.rawField(1)) + "|" + std::string(table.rawField(2)));
    return rows;
  }
};

TEST(Copy, InIndexOrderHoldsTheRecordsInKeyOrder) {
  for (int records : {0, 1, 2000}) {
    Indexed o(records);
    // Gives position 0 for an empty table, 1 for a single record and 1001 for 2000 records.
    o.t->goTo(records / 2 + (records > 0));
    const std::uint32_t at = o.t->recno();
    o.t->copyTo(o.dir.path("o.bak"));
    EXPECT_EQ(o.t->recno(), at);
    auto copy = Table::open(o.dir.path("o.bak"));
    ASSERT_EQ(copy->recordCount(), static_cast<std::uint32_t>(records));
    const std::vector<std::string> expected = o.walk(*o.t);
    // The copy has no index set, so this compares its physical order with the index walk. Each row
    // includes the unique number N, so records with equal keys must also come in the same
    // sequence.
    EXPECT_EQ(o.walk(*copy), expected) << records << " records";
    EXPECT_EQ(testing::independentDump(o.dir.path("o.bak")), testing::canonicalDump(*copy));
  }
}

TEST(Copy, AnIndexThatDoesNotListEachRecordOnceIsRefused) {
  Indexed o(500);
  testing::writeFile(o.dir.path("o.bak"), "old backup");
  const std::string good = testing::readFile(o.index);
  // An NTX header keeps the offset of the root page at byte 4. The page begins with a two-byte
  // entry count, followed by two-byte entry offsets relative to the page, which slot() reads.
  const std::uint32_t root = le32(reinterpret_cast<const std::uint8_t*>(good.data()) + 4);
  auto slot = [&](const std::string& image, int i) {
    return le16(reinterpret_cast<const std::uint8_t*>(image.data()) + root + 2 + 2 * i);
  };
  std::string twice = good;  // the root's first entry names the record of its second
  // An entry starts with a four-byte child page offset, and the record number follows at +4.
  // Overwriting it lists one record twice and drops another while the total stays the same, so
  // counting entries alone would not reveal it.
  putLe32(reinterpret_cast<std::uint8_t*>(twice.data()) + root + slot(twice, 0) + 4,
          le32(reinterpret_cast<const std::uint8_t*>(twice.data()) + root + slot(twice, 1) + 4));
  // The duplicate image must come first: the second round appends a record for good, and after
  // that any of these images would be refused for the missing record alone.
  for (const std::string& image : {twice, good}) {
    o.t->setOrder(nullptr);
    testing::writeFile(o.index, image);
    o.t->setOrder(openNtxIndex(*o.t, o.index));
    if (image == good) {  // a record the index does not list
      // Without an order set, the append does not reach the index, which leaves 501 records
      // against 500 entries.
      o.t->setOrder(nullptr);
      o.t->appendBlank();
      o.t->setOrder(openNtxIndex(*o.t, o.index));
    }
    EXPECT_THROW(o.t->copyTo(o.dir.path("o.bak")), CorruptFile);
    EXPECT_EQ(testing::readFile(o.dir.path("o.bak")), "old backup");
    expectNoTemporaryFile(o.dir);
  }
}

TEST(Copy, AnIndexOrderCopyWalksTheIndexUnderItsLock) {
  // Other programs change an index only under its lock: the walk holds it,
  // so it never meets a tree half-way through a change.
  Indexed o(300);
  // Open file description locks conflict between descriptions even inside one process, so this
  // separate open can see and block the table's locks as another program would.
  const int probe = ::open(o.index.c_str(), O_RDWR | O_CLOEXEC);  // a description of its own
  ASSERT_GE(probe, 0);
  auto lockedByOther = [&] {
    // The braces also zero l_pid, which the F_OFD commands require. Asking about a write lock
    // finds shared and exclusive holders alike; when nothing conflicts, the kernel sets l_type to
    // F_UNLCK.
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kLockBase;
    fl.l_len = kIndexLockLength;
    return ::fcntl(probe, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  };
  int readsUnderLock = 0, reads = 0;
  o.env.beforeEach([&](Op op) {
    if (op == Op::kRead) {
      ++reads;
      readsUnderLock += lockedByOther() ? 1 : 0;
    }
    return false;
  });
  o.t->copyTo(o.dir.path("o.bak"));
  o.env.heal();
  EXPECT_GT(readsUnderLock, 0);
  EXPECT_FALSE(lockedByOther()) << "the lock is let go after the walk";

  // While another program holds it, the copy waits for it.
  struct flock held{};
  held.l_type = F_WRLCK;
  held.l_whence = SEEK_SET;
  held.l_start = kLockBase;
  held.l_len = kIndexLockLength;
  ASSERT_EQ(::fcntl(probe, F_OFD_SETLK, &held), 0);
  // The other program lets go while the copy pauses in its wait.
  bool released = false;
  int pauses = 0;
  o.env.onSleep([&] {
    // The release happens inside the copy's own third pause, so no second thread or timing is
    // needed. A copy that ignored the lock would never pause and released would stay false.
    if (++pauses != 3) return;
    released = true;
    held.l_type = F_UNLCK;
    ::fcntl(probe, F_OFD_SETLK, &held);
  });
  o.t->copyTo(o.dir.path("o2.bak"));
  EXPECT_TRUE(released) << "the copy went on while the index was locked";
  ::close(probe);
  EXPECT_EQ(o.walk(*Table::open(o.dir.path("o2.bak"))), o.walk(*o.t));
}

TEST(Copy, ATableThatShrinksDuringAnIndexOrderCopyGivesAnError) {
  // Enough records for several write buffers; another program cuts the
  // table short after the first one is written.
  testing::ScratchDir dir;
  const std::string path = dir.path("s.dbf");
  createTable(path, {{"NAME", 'C', 100}});
  constexpr std::uint32_t kRecords = 30000;
  std::string bytes = testing::readFile(path);
  // The new table's file is its header and the end mark, so this is the offset of the first
  // record.
  const std::size_t headerLength = bytes.size() - 1;  // without the end mark
  bytes.resize(headerLength);
  for (std::uint32_t r = 0; r < kRecords; ++r) {
    // 7919 shares no factor with 30000, so every name is distinct and scattered: records 1, 2 and
    // 4 get 7919, 15838 and 1676. The index walk therefore jumps about the table.
    std::string name = "name " + std::to_string((r * 7919) % kRecords);
    bytes += ' ' + name + std::string(100 - name.size(), ' ');
  }
  bytes += '\x1A';
  // The record count is stored little-endian at byte 4 of the header and must agree with the
  // records added by hand.
  putLe32(reinterpret_cast<std::uint8_t*>(bytes.data()) + 4, kRecords);
  testing::writeFile(path, bytes);
  testing::TestEnvironment env;
  auto t = Table::open(path, env);
  createNtxIndex(*t, "NAME", dir.path("s.ntx"), false);
  t->setOrder(openNtxIndex(*t, dir.path("s.ntx")));
  testing::writeFile(dir.path("s.bak"), "old backup");

  int writes = 0;
  env.beforeEach([&](Op op) {
    // The hook runs before the operation, so two writes are already done when the table is cut
    // back to its bare header. It still returns false: the error must come from the missing
    // records, not from an injected failure.
    if (op == Op::kWrite && ++writes == 3) {
      EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(headerLength)), 0);
    }
    return false;
  });
  EXPECT_THROW(t->copyTo(dir.path("s.bak")), IoError);
  env.heal();
  EXPECT_GE(writes, 3) << "the table was cut during the copy";
  EXPECT_EQ(testing::readFile(dir.path("s.bak")), "old backup");
  expectNoTemporaryFile(dir);
}

TEST(Copy, NeverReplacesTheOpenIndexWhateverItsName) {
  // An index named like the backup (T.bak): the backup would replace it.
  Indexed o(50);
  const std::string index = o.dir.path("o.bak");
  std::filesystem::rename(o.index, index);
  o.t->setOrder(openNtxIndex(*o.t, index));
  const std::string before = testing::readFile(index);
  const std::string table = testing::readFile(o.path);
  EXPECT_THROW(o.t->copyTo(index), StoreRefused);
  // A hard link is the same file under another name.
  std::filesystem::create_hard_link(index, o.dir.path("other.name"));
  // Comparing path names cannot catch this one; the refusal has to rest on the identity of the
  // file.
  EXPECT_THROW(o.t->copyTo(o.dir.path("other.name")), StoreRefused);
  EXPECT_EQ(testing::readFile(index), before);
  EXPECT_EQ(testing::readFile(o.path), table);
  expectNoTemporaryFile(o.dir);
}

TEST(Copy, TheBackupsMemoNeverTakesTheTablesMemoName) {
  // X.DBF with X.DBT: the backup's memo is X.bak.dbt, never x.dbt (which
  // the table's own lookup would find next time, exact name first).
  testing::ScratchDir dir;
  const std::string path = dir.path("X.DBF");
  createTable(path, {{"NAME", 'C', 8}, {"NOTE", 'M', 10}});
  {
    auto t = Table::open(path);
    t->appendBlank();
    t->storeField(2, Value::memo("first"));
  }
  std::filesystem::rename(dir.path("X.dbt"), dir.path("X.DBT"));
  auto t = Table::open(path);
  ASSERT_EQ(t->memoPath(), dir.path("X.DBT"));
  t->copyTo(dir.path("X.bak"));
  EXPECT_FALSE(std::filesystem::exists(dir.path("X.dbt")));
  EXPECT_TRUE(std::filesystem::exists(dir.path("X.bak.dbt")));
  t->goTo(1);
  // Changing the memo after the backup shows that the two tables do not share a memo file: the
  // backup must still read "first".
  t->storeField(2, Value::memo("second"));
  t.reset();
  auto again = Table::open(path);
  EXPECT_EQ(again->memoPath(), dir.path("X.DBT"));
  again->goTo(1);
  EXPECT_EQ(again->fieldValue(2).asText(), "second");
  auto backup = Table::open(dir.path("X.bak"));
  EXPECT_EQ(backup->memoPath(), dir.path("X.bak.dbt")) << "the backup opens with its own memo";
  backup->goTo(1);
  EXPECT_EQ(backup->fieldValue(2).asText(), "first");
}

TEST(Copy, WithMemosInIndexOrderEveryRecordOrNone) {
  // An index that lacks a record: refused with memos as without them.
  testing::ScratchDir dir;
  const std::string path = dir.path("m.dbf");
  createTable(path, {{"NAME", 'C', 8}, {"NOTE", 'M', 10}});
  auto t = Table::open(path);
  for (int i = 0; i < 20; ++i) {
    t->appendBlank();
    // Names run downwards, n19 in record 1 to n0 in record 20, so the copy's first record must be
    // the source's last, together with its memo "memo of 20".
    t->storeField(1, Value::text("n" + std::to_string(19 - i)));
    t->storeField(2, Value::memo("memo of " + std::to_string(i + 1)));
  }
  createNtxIndex(*t, "NAME", dir.path("m.ntx"), false);
  t->setOrder(openNtxIndex(*t, dir.path("m.ntx")));
  t->copyTo(dir.path("m.bak"));
  auto copy = Table::open(dir.path("m.bak"));
  ASSERT_EQ(copy->recordCount(), 20u);
  copy->goTo(1);
  EXPECT_EQ(copy->fieldValue(1).asText(), "n0      ");
  EXPECT_EQ(copy->fieldValue(2).asText(), "memo of 20");
  copy.reset();

  t->setOrder(nullptr);
  t->appendBlank();  // record 21, which the index does not list
  t->setOrder(openNtxIndex(*t, dir.path("m.ntx")));
  const std::string before = testing::readFile(dir.path("m.bak"));
  EXPECT_THROW(t->copyTo(dir.path("m.bak")), CorruptFile);
  EXPECT_EQ(testing::readFile(dir.path("m.bak")), before);
  expectNoTemporaryFile(dir);
}

TEST(Copy, AFailedFinalRenameLeavesNoMemoBehind) {
  testing::ScratchDir dir;
  const std::string path = dir.path("r.dbf");
  createTable(path, {{"NOTE", 'M', 10}});
  testing::TestEnvironment env;
  auto t = Table::open(path, env);
  t->appendBlank();
  t->storeField(1, Value::memo("text"));
  // The memo is already under its final name when this fails, so cleaning up temporary files is
  // not enough: the copy must also take r.bak.dbt away again.
  env.failNth(Op::kRename, 2);  // the table's rename, after the memo's
  EXPECT_THROW(t->copyTo(dir.path("r.bak")), IoError);
  env.heal();
  EXPECT_FALSE(std::filesystem::exists(dir.path("r.bak")));
  EXPECT_FALSE(std::filesystem::exists(dir.path("r.bak.dbt"))) << "an orphaned memo";
  expectNoTemporaryFile(dir);
}

TEST(Copy, TerminationDuringACopyLeavesNoTemporaryFile) {
  // SIGTERM or SIGHUP at each write and rename of a backup with memos, in
  // a child process: the files it was writing are removed, and the old
  // backup stays unless the new one was already in place.
  testing::ScratchDir dir;
  const std::string path = dir.path("k.dbf");
  createTable(path, {{"NAME", 'C', 8}, {"NOTE", 'M', 10}});
  {
    auto t = Table::open(path);
    for (int i = 0; i < 300; ++i) {
      t->appendBlank();
      t->storeField(2, Value::memo(std::string(900, static_cast<char>('a' + i % 26))));
    }
  }
  int killed = 0;
  for (int signal : {SIGTERM, SIGHUP}) {
    // Each round strikes one operation later. The loop ends when the number exceeds the operations
    // a copy makes and the child exits normally.
    for (int at = 1;; ++at) {
      // Written anew each round, because a child killed after its last rename leaves the new
      // backup in place.
      testing::writeFile(dir.path("k.bak"), "old backup");
      const pid_t child = ::fork();
      if (child == 0) {
        // Installed in the child only, so the test runner's own signal handling is unchanged. The
        // handler must still let the process die by the signal, or the parent would take the exit
        // for a completed copy.
        system::removeTemporaryFilesOnTermination();
        testing::TestEnvironment env;
        auto t = Table::open(path, env);
        int ops = 0;
        env.beforeEach([&](Op op) {
          if ((op == Op::kWrite || op == Op::kRename) && ++ops == at) ::raise(signal);
          return false;
        });
        t->copyTo(dir.path("k.bak"), CopyOptions{false});
        ::_exit(0);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      // Checked before the status, so the final round, in which the copy completes, is covered
      // too.
      expectNoTemporaryFile(dir);
      if (WIFEXITED(status)) break;  // past the copy's last operation
      ASSERT_TRUE(WIFSIGNALED(status));
      ++killed;
      const std::string backup = testing::readFile(dir.path("k.bak"));
      // Only two states are allowed: the old bytes, or a complete table with all 300 records.
      if (backup != "old backup") {
        EXPECT_EQ(Table::open(dir.path("k.bak"))->recordCount(), 300u);
      }
    }
  }
  // Guards against a loop that ends early and proves nothing: more than four kills over two
  // signals means at least one of them struck at three or more points.
  EXPECT_GT(killed, 4);
}

}  // namespace
}  // namespace kuvo::table
