// KUVO2 beside another machine's program on a real Samba share: the
// program and the tools run on the server's folder, the other program
// reaches the same table over SMB (the impacket client), and each side's
// locks hold against the other's, what one writes the other reads, and
// appends from both lose nothing. Samba's default oplocks and leases let a
// client read a stale copy; the README's share settings do not.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "e2e/browse_screen.h"
#include "e2e/pty_program.h"
#include "platform/dbf/table.h"
#include "share/samba_share.h"
#include "share/share_client.h"
#include "support/run_command.h"
#include "support/table_files.h"

namespace kuvo::testing {
namespace {

// The share tests run wherever smbd can: on CI (as root, with the
// packages scripts/deps.sh installs) a missing piece is a failure.
#define SKIP_WITHOUT_SAMBA()                                        \
  if (const auto why = SambaShare::unavailable()) {                 \
    if (std::getenv("CI") != nullptr) FAIL() << *why;               \
    GTEST_SKIP() << *why;                                           \
  }

// The sample table (300 clients, their memos, an index on the name) in
// the folder of a share served with `settings`.
struct SharedSample {
  SambaShare share;
  explicit SharedSample(std::vector<std::string> settings = kRecommendedShareSettings) : share(std::move(settings)) {
    for (const char* f : {"CLIENTS.DBF", "CLIENTS.NTX", "CLIENTS.dbt"})
      std::filesystem::copy_file(std::string(KUVO2_SAMPLE_DIR) + "/" + f, share.path(f));
  }
  std::string table() const { return share.path("CLIENTS.DBF"); }
  // The real program on the server's folder, on an 80x25 terminal.
  PtyProgram run(std::vector<std::string> args) const {
    return PtyProgram(args, {.rows = 25, .cols = 80, .workDir = share.dataDir()});
  }
  CommandResult tool(const std::string& words) const {
    return runCommand("cd " + shellQuoted(share.dataDir()) + " && " + words);
  }
  // Where the name field lies in a record, and how wide it is.
  std::pair<int, int> nameField() const {
    auto t = table::Table::open(table());
    const table::FieldDesc& f = t->fieldDesc(t->fieldIndexOf("NOM"));
    return {f.offset, f.length};
  }
  // `text` as the name field's bytes (blank-padded), in hex.
  std::string nameHex(const std::string& text) const {
    return toHex(text + std::string(static_cast<std::size_t>(nameField().second) - text.size(), ' '));
  }
  // The name of record `recno` as the file holds it, blanks cut.
  std::string nameOf(std::uint32_t recno) const {
    auto t = table::Table::open(table());
    t->goTo(recno);
    std::string name(t->rawField(t->fieldIndexOf("NOM")));
    return name.substr(0, name.find_last_not_of(' ') + 1);
  }
};

// The name in a record's bytes as the client read them ("ok HEX").
std::string nameInReply(const std::string& reply, std::pair<int, int> field) {
  if (reply.rfind("ok ", 0) != 0) return "(" + reply + ")";
  const std::string name =
      fromHex(reply.substr(3)).substr(static_cast<std::size_t>(field.first), static_cast<std::size_t>(field.second));
  return name.substr(0, name.find_last_not_of(' ') + 1);
}

TEST(ShareE2E, ARecordTheClientHoldsIsRefusedWithAToneAndEditedOnceReleased) {
  SKIP_WITHOUT_SAMBA();
  SharedSample s;
  ShareClient client(s.share);
  ASSERT_EQ(client.ask("open CLIENTS.DBF"), "ok oplock=none");
  ASSERT_EQ(client.ask("lock record 1"), "ok");
  const std::string before = readFile(s.table());

  PtyProgram p = s.run({"CLIENTS.DBF"});
  ASSERT_TRUE(waitForBrowse(p)) << p.screenText();
  ASSERT_TRUE(moveToColumn(p, kRight, "NOM"));
  ASSERT_TRUE(sendAndWaitForBells(p, "\r", 1)) << p.screenText();
  p.settle(0.3);
  EXPECT_FALSE(p.cursorVisible()) << "no edit opened on a record held elsewhere";
  EXPECT_TRUE(readFile(s.table()) == before) << "nothing was written";

  ASSERT_EQ(client.ask("unlock record 1"), "ok");
  ASSERT_TRUE(sendAndWaitForEdit(p, "\r", true)) << p.screenText();
  ASSERT_TRUE(sendAndWaitForEdit(p, "\x19" "EDITAT AL SERVIDOR\r", false));  // Ctrl+Y, the name, Enter
  EXPECT_EQ(nameInReply(client.ask("read 1"), s.nameField()), "EDITAT AL SERVIDOR");
  p.send("\x1b");
  EXPECT_EQ(p.waitExit(), 0);
}

TEST(ShareE2E, WhileKuvo2EditsARecordTheClientsLockOnItIsRefused) {
  SKIP_WITHOUT_SAMBA();
  SharedSample s;
  ShareClient client(s.share);
  ASSERT_EQ(client.ask("open CLIENTS.DBF"), "ok oplock=none");
  PtyProgram p = s.run({"CLIENTS.DBF"});
  ASSERT_TRUE(waitForBrowse(p)) << p.screenText();
  ASSERT_TRUE(moveToColumn(p, kRight, "NOM"));
  ASSERT_TRUE(sendAndWaitForEdit(p, "\r", true));  // record 1 is locked for the edit

  EXPECT_EQ(client.ask("lock record 1"), "busy");
  EXPECT_EQ(client.ask("lock table"), "busy") << "the whole table covers the edited record";
  EXPECT_EQ(client.ask("lock record 2"), "ok") << "only the edited record is held";
  EXPECT_EQ(client.ask("unlock record 2"), "ok");

  ASSERT_TRUE(sendAndWaitForEdit(p, "\x1b", false));  // Esc: the edit ends, the lock goes
  EXPECT_EQ(client.ask("lock record 1"), "ok");
  EXPECT_EQ(client.ask("unlock record 1"), "ok");
  p.send("\x1b");
  EXPECT_EQ(p.waitExit(), 0);
}

TEST(ShareE2E, WhatTheClientWritesShowsOnTheScreenAndTheNextEditStartsFromIt) {
  SKIP_WITHOUT_SAMBA();
  SharedSample s;
  ShareClient client(s.share);
  ASSERT_EQ(client.ask("open CLIENTS.DBF"), "ok oplock=none");
  PtyProgram p = s.run({"CLIENTS.DBF"});
  ASSERT_TRUE(waitForBrowse(p)) << p.screenText();

  // The other program's edit of record 1 (the first row), under its lock.
  ASSERT_EQ(client.ask("lock record 1"), "ok");
  ASSERT_EQ(client.ask("put 1 " + std::to_string(s.nameField().first) + " " + s.nameHex("ESCRIT PER LA XARXA")), "ok");
  ASSERT_EQ(client.ask("unlock record 1"), "ok");
  EXPECT_TRUE(p.waitUntil([&] { return p.row(kFirstGridRow).find("ESCRIT PER LA XARXA") != std::string::npos; }, 3.0))
      << p.screenText();

  ASSERT_TRUE(moveToColumn(p, kRight, "NOM"));
  ASSERT_TRUE(sendAndWaitForEdit(p, "\r", true));
  EXPECT_NE(p.row(kFirstGridRow).find("ESCRIT PER LA XARXA"), std::string::npos) << p.row(kFirstGridRow);
  ASSERT_TRUE(sendAndWaitForEdit(p, "\x1b[F" " I AQUI\r", false));  // End, then more of the name
  EXPECT_EQ(nameInReply(client.ask("read 1"), s.nameField()), "ESCRIT PER LA XARXA I AQUI");
  p.send("\x1b");
  EXPECT_EQ(p.waitExit(), 0);
}

TEST(ShareE2E, AppendsFromBothSidesAtOnceLoseNothing) {
  SKIP_WITHOUT_SAMBA();
  SharedSample s;
  const std::string original = readFile(s.table());
  std::string blank;
  std::uint32_t count = 0;
  std::uint16_t headerLength = 0, recordLength = 0;
  {
    auto t = table::Table::open(s.table());
    blank = t->blankRecord();
    count = t->recordCount();
    headerLength = t->header().headerLength;
    recordLength = t->header().recordLength;
  }
  const auto nameAt = static_cast<std::size_t>(s.nameField().first);
  auto remoteRecord = [&](int k) {
    std::string r = blank;
    const std::string name = "REMOT " + std::to_string(k);
    r.replace(nameAt, name.size(), name);
    return toHex(r);
  };

  ShareClient client(s.share);
  ASSERT_EQ(client.ask("open CLIENTS.DBF"), "ok oplock=none");
  PtyProgram p = s.run({"CLIENTS.DBF"});
  ASSERT_TRUE(waitForBrowse(p)) << p.screenText();
  ASSERT_TRUE(moveToColumn(p, kRight, "NOM"));
  // Each round: four appends sent to the client, which makes them while
  // the program appends one of its own through its screen.
  constexpr int kRounds = 5, kRemotePerRound = 4;
  int sent = 0;
  for (int round = 1; round <= kRounds; ++round) {
    for (int i = 0; i < kRemotePerRound; ++i) client.send("append " + remoteRecord(++sent));
    // Down to the empty row behind the last record; the client's records
    // may come in first and take the place of that row.
    p.send(kCtrlPgDn);
    bool onEmptyRow = false;
    for (int tries = 0; tries < 50 && !onEmptyRow; ++tries) {
      p.send(kDown);
      onEmptyRow = p.waitUntil([&] { return currentCell(p).row >= 0 && currentCell(p).text.empty(); }, 0.3);
    }
    ASSERT_TRUE(onEmptyRow) << p.screenText();
    ASSERT_TRUE(sendAndWaitForEdit(p, "\r", true)) << p.screenText();
    ASSERT_TRUE(sendAndWaitForEdit(p, ("LOCAL " + std::to_string(round) + "\r").c_str(), false)) << p.screenText();
  }
  std::set<std::uint32_t> remoteNumbers;
  for (int i = 0; i < sent; ++i) {
    const std::string reply = client.reply();
    ASSERT_EQ(reply.rfind("ok ", 0), 0u) << reply << client.errors();
    remoteNumbers.insert(static_cast<std::uint32_t>(std::stoul(reply.substr(3))));
  }
  EXPECT_EQ(remoteNumbers.size(), static_cast<std::size_t>(sent)) << "each append got a record of its own";
  p.send("\x1b");
  EXPECT_EQ(p.waitExit(), 0);

  const std::uint32_t expected = count + static_cast<std::uint32_t>(sent) + kRounds;
  EXPECT_EQ(client.ask("count"), "ok " + std::to_string(expected));
  const std::string after = readFile(s.table());
  ASSERT_EQ(after.size(), headerLength + std::size_t{expected} * recordLength + 1) << "records and one end mark";
  EXPECT_EQ(after.back(), '\x1a');
  EXPECT_TRUE(after.compare(headerLength, std::size_t{count} * recordLength, original, headerLength,
                            std::size_t{count} * recordLength) == 0)
      << "the records there before are as they were";
  std::multiset<std::string> added, wanted;
  for (std::uint32_t r = count + 1; r <= expected; ++r) added.insert(s.nameOf(r));
  for (int k = 1; k <= sent; ++k) wanted.insert("REMOT " + std::to_string(k));
  for (int k = 1; k <= kRounds; ++k) wanted.insert("LOCAL " + std::to_string(k));
  EXPECT_EQ(added, wanted) << ::testing::PrintToString(added);
  auto t = table::Table::open(s.table());
  EXPECT_EQ(canonicalDump(*t), independentDump(s.table())) << "an independent reader reads the same";
}

TEST(ShareE2E, PackRefusesWhileTheClientHasTheTableOpen) {
  SKIP_WITHOUT_SAMBA();
  SharedSample s;
  const std::string before = readFile(s.table()), pack = shellQuoted(KUVO2_TABLE_TOOL) + " pack CLIENTS.DBF CLIENTS.NTX";
  {
    ShareClient client(s.share);
    ASSERT_EQ(client.ask("open CLIENTS.DBF"), "ok oplock=none");
    const CommandResult busy = s.tool(pack);
    EXPECT_EQ(busy.status, 3) << busy.out << busy.err;
    EXPECT_NE(busy.err.find("busy"), std::string::npos) << busy.err;
    EXPECT_TRUE(readFile(s.table()) == before) << "the table is as it was";
    EXPECT_EQ(nameInReply(client.ask("read 1"), s.nameField()), s.nameOf(1)) << "the client still reads its table";
    ASSERT_EQ(client.ask("close"), "ok");
    const CommandResult packed = s.tool(pack);
    EXPECT_EQ(packed.status, 0) << packed.out << packed.err;
  }
}

TEST(ShareE2E, IndexCheckAnswersBusyWhileTheClientHoldsTheWholeTable) {
  SKIP_WITHOUT_SAMBA();
  SharedSample s;
  ShareClient client(s.share);
  ASSERT_EQ(client.ask("open CLIENTS.DBF"), "ok oplock=none");
  ASSERT_EQ(client.ask("lock table"), "ok");
  const std::string check = shellQuoted(KUVO2_INDEX) + " check CLIENTS CLIENTS";
  const CommandResult busy = s.tool(check);
  EXPECT_EQ(busy.status, 3) << busy.out << busy.err;
  EXPECT_NE(busy.out.find("busy"), std::string::npos) << busy.out;
  ASSERT_EQ(client.ask("unlock table"), "ok");
  const CommandResult sound = s.tool(check);
  EXPECT_EQ(sound.status, 0) << sound.out << sound.err;
  EXPECT_NE(sound.out.find("sound"), std::string::npos) << sound.out;
}

// A client that asks for a batch oplock or a read-caching lease and is
// granted one may keep what it read and answer later reads from it (a
// redirector does) until the server breaks it. The server breaks it for
// another SMB open, but a program on the server itself changes the file
// behind its back.
TEST(ShareE2E, DefaultOplocksAndLeasesLetAClientReadAStaleCopyTheRecommendedSettingsDoNot) {
  SKIP_WITHOUT_SAMBA();
  struct Case {
    const char* name;
    std::vector<std::string> settings;
    const char* oplockGranted;  // to a request for a batch oplock
    const char* leaseGranted;   // to a request for a read, handle and write lease
    bool stale;
  } cases[] = {
      {"Samba's defaults", {}, "ok oplock=batch", "ok oplock=lease:RHW", true},
      {"the recommended settings", kRecommendedShareSettings, "ok oplock=none", "ok oplock=none", false},
      {"oplocks vetoed for the table files",
       {"veto oplock files = /*.dbf/*.DBF/*.dbt/*.DBT/*.ntx/*.NTX/"},
       "ok oplock=none",
       "ok oplock=none",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SharedSample s(c.settings);
    ShareClient client(s.share);
    for (const char* request : {"cache", "lease"}) {
      SCOPED_TRACE(request);
      ASSERT_EQ(client.ask(std::string("open CLIENTS.DBF ") + request),
                request == std::string("cache") ? c.oplockGranted : c.leaseGranted);
      const std::string old = nameInReply(client.ask("read 1"), s.nameField());
      ASSERT_EQ(old, s.nameOf(1));
      const std::string stored = std::string("DESAT AL SERVIDOR ") + request;
      {  // KUVO2's engine stores a new name on the server
        auto t = table::Table::open(s.table());
        t->goTo(1);
        ASSERT_TRUE(t->lockRecord());
        t->storeField(t->fieldIndexOf("NOM"), table::Value::text(stored));
        t->unlockRecord();
      }
      EXPECT_EQ(nameInReply(client.ask("read 1"), s.nameField()), c.stale ? old : stored);
      ASSERT_EQ(client.ask("close"), "ok");
    }
  }
}

// The same caching client is right among SMB clients: a second client's
// open breaks the first one's oplock or lease, which then reads what the
// second one writes. Only changes made on the server itself go unseen.
TEST(ShareE2E, AnotherClientsOpenBreaksTheCachingClientsOplockOrLease) {
  SKIP_WITHOUT_SAMBA();
  for (const char* request : {"cache", "lease"}) {
    SCOPED_TRACE(request);
    SharedSample s(std::vector<std::string>{});  // Samba's defaults
    ShareClient caching(s.share), other(s.share);
    ASSERT_NE(caching.ask(std::string("open CLIENTS.DBF ") + request), "ok oplock=none");
    const std::string old = nameInReply(caching.ask("read 1"), s.nameField());
    // The server holds the second open back until the first client gives
    // up what it caches, which it does on its next request.
    other.send("open CLIENTS.DBF");
    std::string opened = "timeout";
    for (int tries = 0; tries < 100 && opened == "timeout"; ++tries) {
      EXPECT_EQ(nameInReply(caching.ask("read 1"), s.nameField()), old);
      opened = other.reply(0.1);
    }
    ASSERT_EQ(opened.rfind("ok oplock=", 0), 0u) << opened;
    ASSERT_EQ(other.ask("lock record 1"), "ok");
    ASSERT_EQ(other.ask("put 1 " + std::to_string(s.nameField().first) + " " + s.nameHex("DESAT PER UN ALTRE")), "ok");
    ASSERT_EQ(other.ask("unlock record 1"), "ok");
    EXPECT_EQ(nameInReply(caching.ask("read 1"), s.nameField()), "DESAT PER UN ALTRE");
  }
}

TEST(ShareE2E, TheHarnessServesOnlyTheLoopbackAddress) {
  EXPECT_THROW(SambaShare({}, "0.0.0.0"), std::invalid_argument);
  EXPECT_THROW(SambaShare({}, "192.0.2.1"), std::invalid_argument);
}

}  // namespace
}  // namespace kuvo::testing
