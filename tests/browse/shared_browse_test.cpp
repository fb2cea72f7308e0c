// Two browses on one table, driven key by key: each editor's Enter on its
// empty row appends its own record, and a browse waiting for a key shows
// within a second what the other stored.
#include <gtest/gtest.h>

#include <functional>

#include "browse/field_edit.h"
#include "browse/my_browse.h"
#include "platform/console/key_codes.h"
#include "platform/files/db_file.h"
#include "platform/ntx/ntx_build.h"
#include "platform/ntx/ntx_file.h"
#include "platform/ntx/ntx_lock.h"
#include "platform/ntx/ntx_order.h"
#include "support/browse_fixture.h"
#include "support/screen_capture.h"

namespace kuvo {
namespace {

namespace keys = console::keys;
using testing::BrowseFixture;

std::vector<BrowseFixture::Row> three() { return {{"A", 1, 0}, {"B", 2, 0}, {"C", 3, 0}}; }

// Puts the grid of `f` on the empty row behind the last record.
void toEmptyRow(BrowseFixture& f) {
  f.build();
  f.b->colPos(2);
  f.b->goBottom();
  ForceStable(*f.b);
  setPastEndAllowed(*f.b, true);
  f.b->down();
  ForceStable(*f.b);
}

TEST(SharedBrowse, EachEditorsEnterOnItsEmptyRowAppendsItsOwnRecord) {
  BrowseFixture a(three());
  auto b = BrowseFixture::secondOn(a);
  toEmptyRow(a);
  toEmptyRow(*b);
  a.term.keyboard.typeText("FROM A");
  a.term.keyboard.type(keys::kEnter);
  DoGet(*a.ctx, *a.b);
  b->term.keyboard.typeText("FROM B");
  b->term.keyboard.type(keys::kEnter);
  DoGet(*b->ctx, *b->b);
  EXPECT_TRUE(b->term.display.tones().empty());
  EXPECT_EQ(b->t->recno(), 5u);
  auto t = table::Table::open(a.path);
  ASSERT_EQ(t->recordCount(), 5u);
  t->goTo(4);
  EXPECT_EQ(t->fieldValue(1).asText(), "FROM A    ");
  t->goTo(5);
  EXPECT_EQ(t->fieldValue(1).asText(), "FROM B    ");
  // B's grid shows A's record above its own.
  const int row = b->b->screenRowOf(b->b->rowPos());
  EXPECT_NE(b->row(row - 1).find("FROM A"), std::string::npos) << b->row(row - 1);
  EXPECT_NE(b->row(row - 1).find("      4 "), std::string::npos) << b->row(row - 1);
}

TEST(SharedBrowse, AWaitingBrowseShowsAnotherProgramsStoreWithinASecond) {
  BrowseFixture a(three());
  auto b = BrowseFixture::secondOn(a);
  // While B waits for its first key, A stores a new name into record 2 and
  // appends a record; one second later B's screen shows both.
  int waits = 0;
  b->term.keyboard.type(keys::kEsc, 1.5);  // Esc in the second one-second wait
  testing::CapturingKeyboard capture(b->term.keyboard);
  capture.onWait([&](double) {
    if (++waits != 1) return;
    a.t->goTo(2);
    a.t->storeField(1, table::Value::text("CHANGED"));
    a.t->appendBlank();
    a.t->storeField(1, table::Value::text("NEW ONE"));
  });
  console::Console con(25, 80, b->term.display, capture, b->term.clock);
  capture.watch(con);
  Env env{con, b->term.settings};
  Context ctx{env, *b->t, b->reader};
  MyBrowse(ctx, 2, 5, 21, 73);
  // The screen as the browse showed it when Esc came.
  ASSERT_EQ(waits, 2);
  const testing::ScreenShot& shown = capture.shots.back();
  EXPECT_NE(shown.text(5).find("CHANGED"), std::string::npos) << shown.text(5);
  EXPECT_NE(shown.text(7).find("NEW ONE"), std::string::npos) << shown.text(7);
}

TEST(SharedBrowse, AStoreMadeWhileTheGridIsBeingDrawnShowsAtTheFirstLook) {
  // A stores into record 2 after B has drawn that row but before B waits
  // for its first key: B's first look, a second later, redraws it.
  BrowseFixture a(three());
  auto b = BrowseFixture::secondOn(a);
  // At the first poll of the drawing that finds record 2's row on screen.
  struct StoreAtPoll final : console::Keyboard {
    console::Keyboard& inner;
    std::function<void()> store;
    const console::Console* con = nullptr;
    bool stored = false;
    StoreAtPoll(console::Keyboard& k, std::function<void()> s) : inner(k), store(std::move(s)) {}
    int read(double timeout) override {
      if (timeout <= 0 && !stored && con && testing::ScreenShot::of(*con).text(5).find("      2 ") != std::string::npos) {
        store();
        stored = true;
      }
      return inner.read(timeout);
    }
  } keyboard(b->term.keyboard, [&] {
    a.t->goTo(2);
    a.t->storeField(1, table::Value::text("DURING"));
  });
  b->term.keyboard.type(keys::kEsc, 1.5);  // Esc in the second one-second wait
  testing::CapturingKeyboard capture(keyboard);
  console::Console con(25, 80, b->term.display, capture, b->term.clock);
  capture.watch(con);
  keyboard.con = &con;
  Env env{con, b->term.settings};
  Context ctx{env, *b->t, b->reader};
  MyBrowse(ctx, 2, 5, 21, 73);
  ASSERT_TRUE(keyboard.stored) << "the store came while the grid was drawn";
  ASSERT_EQ(capture.shots.size(), 2u);
  EXPECT_EQ(capture.shots[0].text(5).find("DURING"), std::string::npos) << "drawn before the store";
  EXPECT_NE(capture.shots[1].text(5).find("DURING"), std::string::npos) << capture.shots[1].text(5);
}

TEST(SharedBrowse, AnIndexLockedForSecondsStopsAMoveWithATone) {
  BrowseFixture f(three());
  table::createNtxIndex(*f.t, "NAME", f.dir.path("people.ntx"), false);
  f.t->setOrder(table::openNtxIndex(*f.t, f.dir.path("people.ntx")));
  f.build();
  f.t->goTop();
  ForceStable(*f.b);
  f.t->skip(1);
  ASSERT_EQ(f.t->recno(), 2u);
  f.env.failNth(testing::TestEnvironment::Op::kLock, 1, true);  // the lock is never had
  const long moved = Skipper(*f.ctx, 1, *f.b);
  f.env.heal();
  EXPECT_EQ(moved, 0);
  EXPECT_EQ(f.t->recno(), 2u);
  EXPECT_EQ(f.term.display.tones().size(), 1u);
  EXPECT_EQ(Skipper(*f.ctx, 1, *f.b), 1);
  EXPECT_EQ(f.t->recno(), 3u);
}

// No index lock is ever held while the terminal is written to: at every
// screen presented and every tone, another program takes the index lock
// exclusively at once, through moves, redraws, a search, an edit of the
// key, an append and the help screen.
TEST(SharedBrowse, NoIndexLockIsHeldWhileTheTerminalIsWritten) {
  std::vector<BrowseFixture::Row> rows;
  for (int i = 0; i < 60; ++i) rows.push_back({"N" + std::to_string(100 + i), i * 1.5, 0});
  BrowseFixture f(rows);
  const std::string index = f.dir.path("people.ntx");
  table::createNtxIndex(*f.t, "NAME", index, false);
  f.t->setOrder(table::openNtxIndex(*f.t, index));
  auto other = table::ntx::NtxFile::open(index);  // another program's open of the index
  table::DbFile probe(system::systemEnvironment(), index, table::DbFile::Mode::kReadWrite);
  int outputs = 0, lockedDuringOutput = 0;
  f.term.display.onOutput = [&] {
    ++outputs;
    if (!table::ntx::lockIndex(probe, true, 0.0)) ++lockedDuringOutput;
    else table::ntx::unlockIndex(probe);
  };
  for (int k : {keys::kDown, keys::kDown, keys::kPgDn, keys::kPgDn, keys::kUp, keys::kCtrlPgUp}) f.term.keyboard.type(k);
  f.term.keyboard.type(keys::kAltBase + keys::letterScanCode('N'));  // a search on the key
  f.term.keyboard.typeText("14\r");
  f.term.keyboard.type(keys::kEnter);  // an edit of the key
  f.term.keyboard.type(keys::kCtrlY);
  f.term.keyboard.typeText("ZED\r");
  f.term.keyboard.type(keys::kCtrlPgDn);
  f.term.keyboard.type(keys::kDown);
  f.term.keyboard.type(keys::kEnter);  // an append
  f.term.keyboard.typeText("ANEW\r");
  f.term.keyboard.type(keys::kF1);
  f.term.keyboard.type(' ');
  f.term.keyboard.type(keys::kEsc);
  MyBrowse(*f.ctx, 2, 5, 21, 73);
  EXPECT_GT(outputs, 20);
  EXPECT_EQ(lockedDuringOutput, 0) << "of " << outputs << " writes to the terminal";
  auto t = table::Table::open(f.path);
  EXPECT_EQ(t->recordCount(), 61u) << "the keys did what they should";
}

// Another program keeps the index locked for as long as it likes: the
// browse waits idle, moves, jumps, searches and edits without ending; what
// needs the index lock is refused with a tone and changes nothing, what
// does not (a field that is no key) is stored.
TEST(SharedBrowse, AnIndexLockedElsewhereForLongEndsNoSession) {
  std::vector<BrowseFixture::Row> rows;
  for (int i = 0; i < 30; ++i) rows.push_back({"N" + std::to_string(100 + i), i * 1.0, 0});
  BrowseFixture f(rows);
  const std::string index = f.dir.path("people.ntx");
  table::createNtxIndex(*f.t, "NAME", index, false);
  f.t->setOrder(table::openNtxIndex(*f.t, index));
  f.t->goTop();
  table::DbFile other(system::systemEnvironment(), index, table::DbFile::Mode::kReadWrite);
  f.term.keyboard.type(keys::kRight, 1.0);  // AMOUNT, once the grid is drawn
  f.term.keyboard.type(keys::kLeft, 1.0);
  // From here the index is locked elsewhere (see the keyboard's script).
  f.term.keyboard.type(keys::kDown, 600.0);  // ten idle minutes, then a move
  f.term.keyboard.type(keys::kCtrlPgDn);
  f.term.keyboard.type(keys::kAltBase + keys::letterScanCode('N'));
  f.term.keyboard.typeText("12\r");
  f.term.keyboard.type(keys::kRight);
  f.term.keyboard.type(keys::kEnter);  // AMOUNT is no key: stored
  f.term.keyboard.typeText("77\r");
  f.term.keyboard.type(keys::kLeft);
  f.term.keyboard.type(keys::kEnter);  // NAME is the key: refused at Enter, then Esc
  f.term.keyboard.typeText("ZZ\r");
  f.term.keyboard.type(keys::kEsc);
  f.term.keyboard.type(keys::kEsc, 1.0);
  bool locked = false;
  int keysRead = 0;
  f.ctx->afterKey = [&](grid::Browse&) {
    if (++keysRead == 2 && !locked) locked = table::ntx::lockIndex(other, true, 0.0);
  };
  const std::string before = testing::readFile(index);
  MyBrowse(*f.ctx, 2, 5, 21, 73);
  EXPECT_TRUE(locked);
  EXPECT_GE(f.term.display.tones().size(), 3u) << "the move, the jump and the search, each a tone";
  EXPECT_EQ(testing::readFile(index), before) << "nothing written to the index";
  auto t = table::Table::open(f.path);
  int stored = 0;
  for (std::uint32_t r = 1; r <= t->recordCount(); ++r) {
    t->goTo(r);
    EXPECT_EQ(std::string(t->rawField(1)).substr(0, 1), "N") << "no key changed";
    if (t->fieldValue(2).asNumber() == 77) ++stored;
  }
  EXPECT_EQ(stored, 1) << "the field that is no key was stored";
}

}  // namespace
}  // namespace kuvo
