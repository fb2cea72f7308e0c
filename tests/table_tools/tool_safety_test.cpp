// The table tools touch nothing that is not theirs and lose nothing, run
// as users run them: export writes only records that existed beside a
// writer that changes them, never follows a planted link, writes a device
// or FIFO as it is and keeps the owner and mode of a file it replaces; an
// import killed or stopped at any instant leaves whole rows only and says
// how many, and never echoes raw input; pack and reindex keep owner, group
// and mode, or refuse with the reason before writing; a full standard
// output is an error.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "platform/dbf/create_table.h"
#include "platform/dbf/table.h"
#include "platform/files/db_file.h"
#include "platform/files/lock_ranges.h"
#include "platform/ntx/ntx_build.h"
#include "platform/ntx/ntx_check.h"
#include "platform/ntx/ntx_order.h"
#include "support/run_command.h"
#include "support/table_files.h"
#include "support/test_environment.h"
#include "table_tools/table_import.h"

namespace kuvo::testing {
namespace {

namespace fs = std::filesystem;
const std::string kTool = KUVO2_TABLE_TOOL;
const std::string kIndexTool = KUVO2_INDEX;

// The arguments go to the shell as written, unquoted, so a path with a space in it would be split
// into two words.
CommandResult tool(const std::string& args) { return runCommand(shellQuoted(kTool) + " " + args); }
// The same, run as the user and group 65534 (nobody).
CommandResult toolAsNobody(const std::string& args) {
  // Changing user and dropping groups takes root, as do the chown calls further down, so these
  // tests expect to run with that right.
  return runCommand("setpriv --reuid=65534 --regid=65534 --clear-groups " + shellQuoted(kTool) + " " + args);
}

// lstat describes the entry itself and not the target of a link, so a device, FIFO or file that
// had been swapped for a link would show up in the type bits.
struct stat statOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
}

// ---- export

// Ten text fields of 254 bytes: a record of 2541 bytes, written in one
// write by the writer below.
std::string wideTable(const ScratchDir& dir, int records) {
  std::vector<table::FieldSpec> fields;
  // Each field has the same width, so a record is one deletion mark and then 2540 bytes of text.
  for (int i = 0; i < 10; ++i) fields.push_back({"F" + std::to_string(i), 'C', 254});
  const std::string path = dir.path("W.DBF");
  table::createTable(path, fields);
  auto t = table::Table::open(path);
  for (int r = 0; r < records; ++r) {
    std::string record = t->blankRecord();
    // Filling starts at the second byte because the first is the deletion mark, which must stay as
    // blankRecord made it.
    std::fill(record.begin() + 1, record.end(), 'A');
    t->appendRecord(record);
  }
  return path;
}

TEST(ExportSafety, BesideAWriterEveryRowIsARecordThatExisted) {
  ScratchDir dir;
  const std::string path = wideTable(dir, 400);
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  // The child never leaves its loop; only the SIGKILL after the exports ends it, so an assertion
  // that returns earlier would leave it running.
  if (writer == 0) {
    // The lock protocol of the family: the record's lock, one write, unlock.
    table::DbFile f(system::systemEnvironment(), path, table::DbFile::Mode::kReadWrite);
    auto t = table::Table::open(path);
    const std::uint64_t recordLength = t->header().recordLength;
    std::string bytes(recordLength, ' ');
    for (std::uint64_t n = 0;; ++n) {
      // The writer goes round the table: n = 0 is record 1, n = 399 is record 400 and n = 400 is
      // record 1 again.
      const auto recno = static_cast<std::uint32_t>(1 + n % 400);
      // One letter fills the whole record, so a row read half before and half after a write shows
      // two letters. Even passes write A and odd ones B, moved to C or D when n divides by 7: n =
      // 1 gives A, n = 7 gives C, n = 400 gives B and n = 406 gives D.
      std::fill(bytes.begin() + 1, bytes.end(), static_cast<char>('A' + (n / 400) % 2 + ((n % 7) == 0 ? 2 : 0)));
      // A lock not granted in time skips this record for this pass; n still advances, so the
      // writer never writes without the lock.
      if (!f.lock(table::kLockBase + recno, 1, 1.0)) continue;
      f.writeAt(t->header().recordOffset(recno), bytes.data(), bytes.size());
      f.unlock(table::kLockBase + recno, 1);
    }
  }
  std::uint64_t rows = 0, mixed = 0;
  std::set<char> letters;  // the writer was at work during the exports
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int exports = 0;
  // Both conditions must be met before it stops: ten exports on a slow machine, three full seconds
  // on a fast one.
  while (exports < 10 || std::chrono::steady_clock::now() < until) {
    const CommandResult e = tool("export " + path);
    ASSERT_EQ(e.status, 0) << e.err;
    ++exports;
    std::size_t start = e.out.find("\r\n") + 2;  // past the header row
    while (start < e.out.size()) {
      const std::size_t end = e.out.find("\r\n", start);
      const std::string row = e.out.substr(start, end - start);
      ++rows;
      letters.insert(row[0]);
      // A whole row holds nothing but its first letter and the commas between the fields; a second
      // letter anywhere means bytes of two versions of the record.
      if (row.find_first_not_of(std::string(1, row[0]) + ",") != std::string::npos) ++mixed;
      start = end + 2;
    }
  }
  ::kill(writer, SIGKILL);
  ::waitpid(writer, nullptr, 0);
  std::printf("%d exports, %llu rows, %llu mixed\n", exports, static_cast<unsigned long long>(rows),
              static_cast<unsigned long long>(mixed));
  EXPECT_EQ(mixed, 0u);
  // The writer changes records but adds and removes none, so each export must give all 400, with
  // none skipped or repeated.
  EXPECT_EQ(rows, 400u * static_cast<std::uint64_t>(exports));
  // The first pass leaves only A and C in the table, so a third letter shows that exports ran
  // while the writer was already in its second pass or later.
  EXPECT_GT(letters.size(), 2u);
}

TEST(ExportSafety, APlantedLinkOrAFileBesideTheOutputIsNeverWritten) {
  ScratchDir dir;
  const std::string table = wideTable(dir, 3);
  const std::string out = dir.path("out.csv");
  writeFile(dir.path("victim.txt"), "someone else's file");
  // Opening this name for writing would go through the link and overwrite victim.txt.
  fs::create_symlink(dir.path("victim.txt"), out + ".part");
  writeFile(dir.path("out.csv.tmp"), "the user's own file");
  const CommandResult r = tool("export " + table + " --output " + out);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(dir.path("victim.txt")), "someone else's file");
  EXPECT_TRUE(fs::is_symlink(out + ".part"));
  EXPECT_EQ(readFile(dir.path("out.csv.tmp")), "the user's own file");
  // symlink_status does not follow links, so this fails if the output path itself has become one.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out)));
  EXPECT_EQ(readFile(out), tool("export " + table).out);
  // Nothing of the export's own is left beside it.
  for (const auto& e : fs::directory_iterator(dir.dir()))
    EXPECT_EQ(e.path().filename().string().rfind(".kuvo2-", 0), std::string::npos) << e.path();
}

TEST(ExportSafety, ADeviceOrAFifoIsWrittenAsItIsAndAReplacedFileKeepsOwnerAndMode) {
  ScratchDir dir;
  const std::string table = wideTable(dir, 5);
  const std::string expected = tool("export " + table).out;
  const CommandResult toNull = tool("export " + table + " --output /dev/null");
  ASSERT_EQ(toNull.status, 0) << toNull.err;
  // An export that renamed a finished file over its target would leave a regular file here in
  // place of the character device.
  EXPECT_TRUE(S_ISCHR(statOf("/dev/null").st_mode));

  const std::string fifo = dir.path("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  std::string read;
  // The reader must run beside the export, since opening a FIFO for writing waits until someone
  // opens it for reading. It ends when the tool closes its end, and the join must come before
  // `read` is looked at.
  std::thread reader([&] { read = readFile(fifo); });
  const CommandResult toFifo = tool("export " + table + " --output " + fifo);
  reader.join();
  ASSERT_EQ(toFifo.status, 0) << toFifo.err;
  EXPECT_EQ(read, expected);
  EXPECT_TRUE(S_ISFIFO(statOf(fifo).st_mode));

  const std::string out = dir.path("owned.csv");
  writeFile(out, "old");
  // Neither the user nor the group is that of the test, and they differ from each other, so a file
  // created anew or with the two swapped fails below.
  ASSERT_EQ(::chown(out.c_str(), 1234, 2345), 0);
  ASSERT_EQ(::chmod(out.c_str(), 0640), 0);
  ASSERT_EQ(tool("export " + table + " --output " + out).status, 0);
  EXPECT_EQ(readFile(out), expected);
  EXPECT_EQ(statOf(out).st_uid, 1234u);
  EXPECT_EQ(statOf(out).st_gid, 2345u);
  EXPECT_EQ(statOf(out).st_mode & 07777, 0640u);
}

TEST(ExportSafety, AFolderThatCannotBeWrittenOrAFullOutputSaysWhy) {
  ScratchDir dir;
  const std::string table = wideTable(dir, 5);
  // Others may list and enter the folder but not write in it: the user nobody can read the table,
  // and only creating the output fails.
  fs::permissions(dir.dir(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
  ::chmod(table.c_str(), 0644);
  const CommandResult r = toolAsNobody("export " + table + " --output " + dir.path("out.csv"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir.path("out.csv")));
  // Each write to /dev/full fails with ENOSPC. Both commands are tried because a short text may
  // stay in a buffer and meet the error only at the last flush.
  for (const char* command : {"info ", "export "}) {
    const CommandResult full = runCommand(shellQuoted(kTool) + " " + command + table + " > /dev/full");
    EXPECT_EQ(full.status, 1) << command;
    EXPECT_NE(full.err.find("No space left"), std::string::npos) << command << full.err;
  }
}

// ---- import

// A table with a memo field and an index on the name.
struct ImportScene {
  ScratchDir dir;
  // These initializers use `dir`, so it must stay declared before them.
  std::string table = dir.path("I.DBF"), index = dir.path("I.NTX");
  ImportScene() {
    table::createTable(table, {{"NAME", 'C', 12}, {"NOTES", 'M', 10}});
    auto t = table::Table::open(table);
    table::createNtxIndex(*t, "NAME", index, false);
  }
  static std::string csv(int rows) {
    std::string text = "NAME,NOTES\n";
    // The memo length follows from the row number, so a memo attached to the wrong row is noticed:
    // row 2 ends in two x, row 699 in 699, and row 700 starts again at none. The quotes are needed
    // because the memo holds a comma.
    for (int i = 0; i < rows; ++i)
      text += "ROW" + std::to_string(i) + ",\"the memo of row " + std::to_string(i) + ", " + std::string(i % 700, 'x') + "\"\n";
    return text;
  }
  // Every record is a whole row: its name and its own memo. Returns how
  // many there are.
  std::uint32_t expectWholeRows() const {
    auto t = table::Table::open(table);
    for (t->goTop(); !t->eof(); t->skip(1)) {
      std::string name(t->rawField(1));
      name.erase(name.find_last_not_of(' ') + 1);
      // The name tells which memo to expect: "ROW12" padded with blanks gives 12, so twelve x must
      // follow. A record whose name was left blank makes substr throw, which also fails the test.
      const int i = std::stoi(name.substr(3));
      EXPECT_EQ(t->fieldValue(2).asText(), "the memo of row " + std::to_string(i) + ", " + std::string(i % 700, 'x'))
          << "record " << t->recno();
    }
    // The index is checked as well, since a row without its key, or a key without its row, is not
    // whole even when the record reads well.
    const table::CheckReport report = table::checkNtxIndex(*t, index);
    EXPECT_TRUE(report.ok()) << (report.problems.empty() ? "" : report.problems.front());
    return t->recordCount();
  }
};

TEST(ImportSafety, AKillAtAnyWriteLeavesWholeRowsOnly) {
  int kills = 0;
  // Every third write is tried, 1, 4, 7 and so on, each on a new scene, until n is beyond the last
  // write and the child ends by itself.
  for (int n = 1;; n += 3) {
    ImportScene s;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TestEnvironment env;
      int writes = 0;
      env.beforeEach([&](TestEnvironment::Op op) {
        // SIGKILL runs no destructor and no handler, so the files keep just what the earlier
        // writes put there.
        if (op == TestEnvironment::Op::kWrite && ++writes == n) ::kill(::getpid(), SIGKILL);
        return false;
      });
      auto t = table::Table::open(s.table, env);
      table::openTableIndexes(*t, "", {s.index});
      const tools::CodePageText text(codepage::kCodePage437);
      tools::importCsv(*t, ImportScene::csv(12), text);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    SCOPED_TRACE("killed at write " + std::to_string(n));
    const std::uint32_t rows = s.expectWholeRows();
    // The child outlived its import, so no write was cut off and all twelve rows must be present.
    if (WIFEXITED(status)) {
      EXPECT_EQ(rows, 12u);
      break;
    }
    ++kills;
    if (::testing::Test::HasFailure()) break;
  }
  // Eleven kills mean that the import reached at least its 31st write, so the loop did stop it at
  // many different points.
  EXPECT_GT(kills, 10);
}

TEST(ImportSafety, CtrlCStopsBetweenRowsAndSaysHowManyWereAppended) {
  ImportScene s;
  const std::string csv = s.dir.path("rows.csv");
  // So many rows keep the import busy long enough for the signal to arrive in the middle of it.
  writeFile(csv, ImportScene::csv(20000));
  const std::string err = s.dir.path("err.txt");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The tool replaces the child directly, without a shell between, so the signal sent to this pid
  // reaches the tool itself. Its standard error goes to a file to be read after it ends.
  if (child == 0) {
    const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 2);
    ::execl(kTool.c_str(), kTool.c_str(), "import", s.table.c_str(), csv.c_str(), s.index.c_str(), nullptr);
    ::_exit(127);
  }
  // Once the rows have begun to go in.
  for (int i = 0; i < 3000 && fs::file_size(s.table) < 4096; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ::kill(child, SIGINT);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A plain exit shows that the tool handled the signal; the default action of SIGINT would have
  // ended it as killed.
  ASSERT_TRUE(WIFEXITED(status));
  const std::uint32_t rows = s.expectWholeRows();
  const std::string said = readFile(err);
  // The import may win the race with the signal; then it must have appended everything, and there
  // is no message about stopping to look for.
  if (WEXITSTATUS(status) == 0) {
    EXPECT_EQ(rows, 20000u) << "it ended before the signal came";
    return;
  }
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(said.find(": " + std::to_string(rows) + " records appended (stopped by a signal"), std::string::npos)
      << rows << "\n" << said;
  EXPECT_LT(rows, 20000u);
}

TEST(ImportSafety, MessagesShowValuesCutAndEscapedAndANulIsRefused) {
  // The strings with a NUL carry their length, 11 and 18, because a plain literal would end at the
  // NUL. The literal after \x9B is split so that the digits of "31m" are not read as part of the
  // hex escape.
  struct Case {
    std::string csv;
    const char* said;
  } cases[] = {
      {"NAME\n" + std::string(10u << 20, 'y') + "\n", "line 2, field NAME: \"yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy\"..."},
      {"NAME\n\x1B]0;owned\x07\x1B[2J\n", "\"\\x1B]0;owned\\x07\\x1B[2J\""},
      {"NAME\nab\xC2\x9B" "31m\n", "\\u009B"},
      {std::string("NAME\nab\0cd\n", 11), "line 2, field NAME: the value holds a NUL byte"},
      {std::string("NAME,NOTES\nok,x\0y\n", 18), "line 2, field NOTES: the value holds a NUL byte"},
      {"NAME,\x1B[31mRED\n", "the table has no field \"\\x1B[31mRED\""},
  };
  for (const Case& c : cases) {
    ImportScene s;
    const std::string csv = s.dir.path("bad.csv");
    writeFile(csv, c.csv);
    const std::string before = readFile(s.table);
    const CommandResult r = tool("import " + s.table + " " + csv + " " + s.index);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err.substr(0, 300);
    // The bound holds for the value of 10 MiB too, so a message cannot grow with its input.
    EXPECT_LT(r.err.size(), 400u);
    EXPECT_EQ(r.err.find('\x1B'), std::string::npos);
    // These two bytes are U+009B in UTF-8, a control character that some terminals take as the
    // start of an escape sequence, just like ESC with a bracket.
    EXPECT_EQ(r.err.find("\xC2\x9B"), std::string::npos);
    EXPECT_TRUE(readFile(s.table) == before);
  }
}

// ---- owner and mode

struct OwnedScene {
  ScratchDir dir;
  std::string table = dir.path("CLIENTS.DBF"), memo = dir.path("CLIENTS.dbt"), index = dir.path("CLIENTS.NTX");
  OwnedScene() {
    for (const char* f : {"CLIENTS.DBF", "CLIENTS.NTX", "CLIENTS.dbt"})
      fs::copy_file(std::string(KUVO2_SAMPLE_DIR) + "/" + f, dir.path(f));
    auto t = table::Table::open(table);
    // Records 1, 5, 9 up to 297 are deleted, 75 in all, which leaves the 225 that the pack
    // reports.
    for (std::uint32_t r = 1; r <= 300; r += 4) {
      t->goTo(r);
      t->setDeleted(true);
      t->unlockRecord();
    }
    ::chmod(dir.dir().c_str(), 0777);
    for (const std::string& f : {table, memo, index}) {
      EXPECT_EQ(::chown(f.c_str(), 1234, 2345), 0);
      EXPECT_EQ(::chmod(f.c_str(), 0664), 0);
    }
  }
  std::vector<std::string> files() const { return {readFile(table), readFile(memo), readFile(index)}; }
};

TEST(OwnerAndMode, PackAndReindexKeepOwnerGroupAndModeOfEveryFile) {
  OwnedScene s;
  const CommandResult r = tool("pack " + s.table + " " + s.index);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_NE(r.out.find("225 records kept"), std::string::npos) << r.out;
  // Reindex runs after the pack and before the checks, so the index has been rewritten by both
  // tools when its owner and mode are read.
  ASSERT_EQ(runCommand(shellQuoted(kIndexTool) + " reindex " + s.table + " " + s.index).status, 0);
  for (const std::string& f : {s.table, s.memo, s.index}) {
    const struct stat st = statOf(f);
    EXPECT_EQ(st.st_uid, 1234u) << f;
    EXPECT_EQ(st.st_gid, 2345u) << f;
    // Group write is the telling bit: a file newly created under the common umask of 022 would
    // come out without it.
    EXPECT_EQ(st.st_mode & 07777, 0664u) << f;
  }
}

TEST(OwnerAndMode, AUserWhoCannotKeepThemIsRefusedBeforeAnythingIsWritten) {
  OwnedScene s;
  // With the files and their folder open to everyone, access is no obstacle; what the user nobody
  // cannot do is give a new file to user 1234.
  for (const std::string& f : {s.table, s.memo, s.index}) ::chmod(f.c_str(), 0666);
  const auto before = s.files();
  const CommandResult packed = toolAsNobody("pack " + s.table + " " + s.index);
  EXPECT_EQ(packed.status, 1) << packed.err;
  EXPECT_NE(packed.err.find("belongs to user 1234, group 2345, with mode 666"), std::string::npos) << packed.err;
  const CommandResult reindexed = runCommand("setpriv --reuid=65534 --regid=65534 --clear-groups " +
                                             shellQuoted(kIndexTool) + " reindex " + s.table + " " + s.index);
  EXPECT_EQ(reindexed.status, 1) << reindexed.err;
  EXPECT_NE(reindexed.err.find("cannot give its rewritten file the same"), std::string::npos) << reindexed.err;
  EXPECT_TRUE(s.files() == before);
  for (const auto& e : fs::directory_iterator(s.dir.dir()))
    EXPECT_EQ(e.path().filename().string().rfind(".kuvo2-", 0), std::string::npos) << e.path();
}

}  // namespace
}  // namespace kuvo::testing
