// The whole program, in this process, against locks another program holds
// for longer than any wait: the console and the engine wait on one manual
// clock, so a foreign lock of sixteen seconds passes in milliseconds. The
// session goes on; what could not be stored is refused with a tone and the
// files stay as they were and agree.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/startup.h"
#include "platform/console/key_codes.h"
#include "platform/dbf/table.h"
#include "platform/files/db_file.h"
#include "platform/ntx/ntx_build.h"
#include "platform/ntx/ntx_check.h"
#include "platform/ntx/ntx_lock.h"
#include "platform/ntx/ntx_order.h"
#include "support/memory_terminal.h"
#include "support/table_files.h"
#include "support/test_environment.h"

namespace kuvo::app {
namespace {

namespace keys = console::keys;
using testing::ManualClock;

// A copy of the bundled sample table, with the balance index and the
// town-and-name index beside its name index when asked.
struct Sample {
  testing::ScratchDir dir;
  explicit Sample(bool moreIndexes = false) {
    for (const char* f : {"CLIENTS.DBF", "CLIENTS.NTX", "CLIENTS.dbt"})
      std::filesystem::copy_file(std::string(KUVO2_SAMPLE_DIR) + "/" + f, dir.path(f));
    if (!moreIndexes) return;
    auto t = table::Table::open(path("CLIENTS.DBF"));
    table::createNtxIndex(*t, "SALDO", path("SALDO.NTX"), false);
    table::createNtxIndex(*t, "POBLACIO + NOM", path("POBL.ntx"), false);
  }
  std::string path(const char* f) const { return dir.path(f); }
};

// Keys from a scripted keyboard; before every read, `atRead` is told how
// long the read may wait (0: a look for type-ahead while drawing), where
// "another program" acts while this one waits.
class WatchedKeyboard final : public console::Keyboard {
 public:
  WatchedKeyboard(console::Keyboard& inner, std::function<void(double)> atRead)
      : inner_(inner), atRead_(std::move(atRead)) {}
  int read(double timeoutSeconds) override {
    atRead_(timeoutSeconds);
    return inner_.read(timeoutSeconds);
  }

 private:
  console::Keyboard& inner_;
  std::function<void(double)> atRead_;
};

// One run of the program on the in-memory terminal, every file reached
// through an environment on the terminal's own clock.
struct InProcessRun {
  testing::MemoryTerminal term;
  testing::TestEnvironment files{term.clock};
  reader::ReaderSettings reader;
  Outcome outcome;

  int run(const Arguments& args, const std::function<void(double)>& atRead) {
    WatchedKeyboard keyboard(term.keyboard, atRead);
    console::Console con(25, 80, term.display, keyboard, term.clock);
    Env env{con, term.settings};
    term.keyboard.setFallback(keys::kEsc);  // a script out of step ends the session, never hangs it
    return app::run(env, files, reader, readCommandLine(args, "/"), outcome);
  }
};

// The first record in the order of `index`.
std::uint32_t firstIn(const Sample& s, const std::string& index, int skip = 0) {
  auto t = table::Table::open(s.path("CLIENTS.DBF"));
  t->setOrder(table::openNtxIndex(*t, index));
  t->goTop();
  if (skip) t->skip(skip);
  return t->recno();
}

// Another program keeps the index locked for 16 seconds (longer than the
// waits of a redraw, a move and an edit together): the idle program looks
// again later, a move is refused with a tone, a field that is no key is
// stored, and once the lock is gone the program goes on as ever.
TEST(ForeignLock, AnIndexLockedElsewhereForLongEndsNoSession) {
  Sample s;
  const std::uint32_t first = firstIn(s, s.path("CLIENTS.NTX")), second = firstIn(s, s.path("CLIENTS.NTX"), 1);
  table::DbFile other(system::systemEnvironment(), s.path("CLIENTS.NTX"), table::DbFile::Mode::kReadWrite);
  bool held = false, released = false;
  std::size_t tonesWhileHeld = 0;
  InProcessRun r;
  testing::ScriptedKeyboard& k = r.term.keyboard;
  // Idle for 7 s once the browse shows: the program looks every second
  // and cannot read. Then a move (it waits its time, then a tone), and a
  // balance stored (no key: it needs no index lock).
  k.type(keys::kDown, 7.0);
  for (int i = 0; i < 3; ++i) k.type(keys::kRight);
  k.type(keys::kEnter);
  k.typeText("4242");
  k.type(keys::kEnter);
  // Past the 16 s the lock is let go; the next move and store go on as ever.
  k.type(keys::kDown, 20.0);
  k.type(keys::kEnter);
  k.typeText("77");
  k.type(keys::kEnter);
  k.type(keys::kEsc);
  double lockedAt = 0;
  const int status = r.run({s.path("CLIENTS.DBF"), s.path("CLIENTS.NTX"), "", ""}, [&](double wait) {
    if (!held && wait > 0) {
      // The browse is drawn and waits for its first key: the lock is
      // taken then.
      ASSERT_TRUE(table::ntx::lockIndex(other, true, 1.0));
      held = true;
      lockedAt = r.term.clock.elapsed();
    } else if (!released && r.term.clock.elapsed() - lockedAt >= 16.0) {
      tonesWhileHeld = r.term.display.tones().size();
      table::ntx::unlockIndex(other);
      released = true;
    }
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(released) << "the session ended before the lock was let go";
  EXPECT_TRUE(k.exhausted()) << k.pending() << " keys were never read";
  EXPECT_GE(tonesWhileHeld, 1u) << "the move refused while the index was locked";
  auto t = table::Table::open(s.path("CLIENTS.DBF"));
  t->goTo(first);
  EXPECT_EQ(t->fieldValue(4).asNumber(), 4242) << "stored while the index was locked, on the record the move left";
  t->goTo(second);
  EXPECT_EQ(t->fieldValue(4).asNumber(), 77) << "the move after the lock was let go";
  EXPECT_TRUE(table::checkNtxIndex(*t, s.path("CLIENTS.NTX")).ok());
}

// A lock held on any one of three indexes refuses a key change in it and
// in another, each with a tone, and leaves every file as it was.
TEST(ForeignLock, ALockHeldOnAnyIndexRefusesTheChangeWritingNothing) {
  for (const char* lockedName : {"SALDO.NTX", "POBL.ntx"}) {
    SCOPED_TRACE(lockedName);
    Sample s(true);
    const std::vector<std::string> names = {s.path("CLIENTS.DBF"), s.path("CLIENTS.NTX"), s.path("SALDO.NTX"),
                                            s.path("POBL.ntx")};
    std::vector<std::string> before;
    for (const auto& n : names) before.push_back(testing::readFile(n));
    table::DbFile other(system::systemEnvironment(), s.path(lockedName), table::DbFile::Mode::kReadWrite);
    InProcessRun r;
    testing::ScriptedKeyboard& k = r.term.keyboard;
    // A name change moves the record in the name index (free) and in the
    // town index; a balance change only in the balance index. Both are
    // refused with a tone while any index is locked.
    k.type(keys::kRight);
    k.type(keys::kEnter);
    k.type(0x19);  // Ctrl+Y: the field emptied
    k.typeText("ZZZ LAST");
    k.type(keys::kEnter);
    k.type(keys::kEsc);  // leave the edit the refusal kept open
    k.type(keys::kRight);
    k.type(keys::kRight);
    k.type(keys::kEnter);
    k.typeText("-99999");
    k.type(keys::kEnter);
    k.type(keys::kEsc);
    k.type(keys::kEsc, 0.5);
    bool held = false;
    const int status = r.run({names[0], names[1], "", "", names[2], names[3]}, [&](double wait) {
      if (!held && wait > 0) {
        ASSERT_TRUE(table::ntx::lockIndex(other, true, 1.0));
        held = true;
      }
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(k.exhausted()) << k.pending() << " keys were never read";
    EXPECT_GE(r.term.display.tones().size(), 2u) << "each refused change sounds a tone";
    for (std::size_t i = 0; i < names.size(); ++i)
      EXPECT_TRUE(testing::readFile(names[i]) == before[i]) << names[i] << " changed";
    table::ntx::unlockIndex(other);
  }
}

}  // namespace
}  // namespace kuvo::app
