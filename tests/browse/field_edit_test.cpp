#include "browse/field_edit.h"
#include "browse/my_browse.h"

#include <gtest/gtest.h>


#include "platform/console/key_codes.h"
#include "platform/files/errors.h"
#include "support/browse_fixture.h"
#include "support/screen_capture.h"

namespace kuvo {
namespace {

namespace keys = console::keys;
using testing::BrowseFixture;

std::vector<BrowseFixture::Row> three() { return {{"A", 1, 0}, {"B", 2, 0}, {"C", 3, 0}}; }

// Marks the fixture's table as having an index of another program's kind
// (which this program only reads), and opens it again.
void makeReadOnly(BrowseFixture& f) {
  f.t->close();
  std::string bytes = testing::readFile(f.path);
  bytes[28] = 0x01;
  testing::writeFile(f.path, bytes);
  f.t = table::Table::open(f.path);
  f.ctx = std::make_unique<Context>(Context{f.term.env, *f.t, f.reader});
}

TEST(DoGet, AppendsOnTheEmptyRowAndKeepsTheBlankRecordOnEsc) {
  BrowseFixture f(three());
  f.build();
  ForceStable(*f.b);
  f.b->colPos(2);
  setPastEndAllowed(*f.b, true);
  f.b->goBottom();
  ForceStable(*f.b);
  f.b->down();  // onto the empty row
  ForceStable(*f.b);
  ASSERT_EQ(f.t->recno(), 4u);
  f.term.keyboard.type(keys::kEsc);
  DoGet(*f.ctx, *f.b);
  EXPECT_EQ(f.t->recordCount(), 4u);
  EXPECT_FALSE(pastEndAllowed(*f.b));
  EXPECT_EQ(f.term.con.cursorShape(), 0);
  EXPECT_TRUE(f.reader.keyHandlers.empty());  // Ins is unbound again
}

TEST(DoGet, InsTogglesTheModeAndTheCursorAndArrowsAreReissued) {
  BrowseFixture f(three());
  f.build();
  f.b->colPos(2);
  ForceStable(*f.b);
  for (int key : {keys::kIns, static_cast<int>('Z'), keys::kIns, keys::kDown}) f.term.keyboard.type(key);
  f.term.keyboard.setFallback(keys::kEsc);
  testing::CapturingKeyboard capture(f.term.keyboard);
  console::Console con(25, 80, f.term.display, capture, f.term.clock);
  capture.watch(con);
  Env env{con, f.term.settings};
  Context ctx{env, *f.t, f.reader};
  auto b = MyBrowseGrid(ctx, 2, 5, 21, 73);
  b->colPos(2);  // NAME, after the record-number column
  ForceStable(*b);
  DoGet(ctx, *b);
  std::vector<int> shapes;  // the cursor at each key wait of the edit
  for (const auto& shot : capture.shots) shapes.push_back(shot.cursorShape);
  EXPECT_EQ(shapes, (std::vector<int>{1, 2, 2, 1}));
  f.t->skip(0);
  EXPECT_EQ(f.t->recno(), 1u);
  EXPECT_EQ(f.t->fieldValue(1).asText().substr(0, 2), "ZA") << f.t->fieldValue(1).asText();  // stored in insert mode
  EXPECT_EQ(con.keyWait(), keys::kDown);  // Down ended the edit and comes back to the browse
}

TEST(DoGet, ReadOnlyTableRefusesTheAppendWithATone) {
  BrowseFixture f(three());
  makeReadOnly(f);
  f.build();
  f.b->colPos(2);
  setPastEndAllowed(*f.b, true);
  f.b->goBottom();
  f.b->down();
  ForceStable(*f.b);
  f.term.display.clearTones();
  DoGet(*f.ctx, *f.b);
  EXPECT_EQ(f.t->recordCount(), 3u);
  EXPECT_EQ(f.term.display.tones().size(), 1u);
}

TEST(DoGet, AStaleScreenEditsWhatTheFileHoldsOnceLocked) {
  // B drew record 1 as "GARCIA A"; A stores "ZORRO" into it; B, pressing
  // nothing since, edits the name: its edit opens on "ZORRO", and B's
  // change is made to it.
  BrowseFixture a({{"GARCIA A", 1, 0}, {"PUIG", 2, 0}});
  auto b = BrowseFixture::secondOn(a);
  b->build();
  b->b->colPos(2);
  ForceStable(*b->b);
  ASSERT_EQ(b->currentCell(), "GARCIA A  ");
  a.t->goTo(1);
  a.t->storeField(1, table::Value::text("ZORRO"));

  b->term.keyboard.type(keys::kEnd);
  b->term.keyboard.type('X');
  b->term.keyboard.type(keys::kEnter);
  DoGet(*b->ctx, *b->b);
  EXPECT_EQ(b->currentCell(), "ZORROX    ") << "the edit's buffer, as the screen showed it";
  a.t->goTo(1);
  EXPECT_EQ(a.t->fieldValue(1).asText(), "ZORROX    ");
}

TEST(DoGet, AnEditThatWaitedForTheLockStartsFromTheOtherProgramsStore) {
  // A holds record 1 and is editing it; B presses Enter and waits for the
  // lock; A stores "ZZZZZZ" and lets go; B's edit starts from "ZZZZZZ".
  BrowseFixture a({{"GARCIA A", 1, 0}});
  auto b = BrowseFixture::secondOn(a);
  b->build();
  b->b->colPos(2);
  ForceStable(*b->b);
  a.t->goTo(1);
  ASSERT_TRUE(a.t->lockRecord());
  b->term.keyboard.type(keys::kRight);
  b->term.keyboard.type('Q');
  b->term.keyboard.type(keys::kEnter);
  // A stores and lets go while B pauses in its wait for the lock.
  b->env.onSleep([&] {
    if (!a.t->recordLocked(1)) return;
    a.t->storeField(1, table::Value::text("ZZZZZZ"));
    a.t->unlockRecord();
  });
  DoGet(*b->ctx, *b->b);
  EXPECT_GT(b->env.slept(), 0.0) << "B waited for the lock";
  a.t->goTo(1);
  EXPECT_EQ(a.t->fieldValue(1).asText(), "ZQZZZZ    ");
  EXPECT_TRUE(b->term.display.tones().empty());
}

TEST(DoGet, TheEditedRecordIsUnlockedEvenWhenTheGridMovedAway) {
  // A key edit that sorts the record elsewhere moves the grid; the lock of
  // the edited record must still be given back.
  BrowseFixture a({{"A", 1, 0}, {"B", 2, 0}, {"C", 3, 0}});
  a.build();
  a.b->colPos(3);
  ForceStable(*a.b);
  a.term.keyboard.typeText("5");
  a.term.keyboard.type(keys::kDown);
  DoGet(*a.ctx, *a.b);
  auto other = table::Table::open(a.path);
  other->goTo(1);
  EXPECT_TRUE(other->lockRecord(0.0)) << "record 1 was left locked";
}

TEST(DoGet, AFieldThatCannotBeStoredIsRefusedBeforeTheEditOpens) {
  // A read-only table: the tone at Enter, no key is taken by an edit.
  BrowseFixture f(three());
  makeReadOnly(f);
  f.build();
  f.b->colPos(2);
  ForceStable(*f.b);
  f.term.display.clearTones();
  f.term.keyboard.type('Z');
  DoGet(*f.ctx, *f.b);
  EXPECT_EQ(f.term.display.tones().size(), 1u);
  EXPECT_EQ(f.term.keyboard.pending(), 1u) << "an edit opened and read a key";
}

TEST(DoGet, OneEnterOnTheEmptyRowAppendsOneRecord) {
  // Ctrl+PgDn, Down, Down (refused at the empty row), Right, Left, Enter,
  // NEW, Enter: one record is appended and the cursor stays on it, whether
  // the keys come slowly or all at once.
  for (double idle : {1.0, 0.0}) {
    BrowseFixture f(three());
    for (int key : {keys::kCtrlPgDn, keys::kDown, keys::kDown, keys::kRight, keys::kLeft, keys::kEnter})
      f.term.keyboard.type(key, idle);
    for (char c : std::string("NEW")) f.term.keyboard.type(c, idle);
    f.term.keyboard.type(keys::kEnter, idle);
    f.term.keyboard.type(keys::kEsc, idle);
    f.term.keyboard.setFallback(keys::kEsc);
    MyBrowse(*f.ctx, 2, 5, 21, 73);
    EXPECT_EQ(f.t->recordCount(), 4u) << "idle " << idle;
    EXPECT_EQ(f.t->recno(), 4u) << "idle " << idle;
    f.t->goTo(4);
    EXPECT_EQ(f.t->fieldValue(1).asText(), "NEW       ") << "idle " << idle;
    f.t->goTo(3);
    EXPECT_EQ(f.t->fieldValue(1).asText(), "C         ") << "idle " << idle;
    if (idle > 0) {
      EXPECT_EQ(f.term.display.tones().size(), 1u) << "only the refused Down sounds the end tone";
    }
  }
}

TEST(DoGet, SidewaysMovesAfterRunningIntoTheTopAreSilent) {
  BrowseFixture f(three());
  for (int key : {keys::kUp, keys::kRight, keys::kLeft, keys::kEnd, keys::kHome, keys::kCtrlRight, keys::kCtrlLeft})
    f.term.keyboard.type(key, 1.0);
  f.term.keyboard.type(keys::kEsc, 1.0);
  f.term.keyboard.setFallback(keys::kEsc);
  MyBrowse(*f.ctx, 2, 5, 21, 73);
  EXPECT_EQ(f.term.display.tones().size(), 1u);
}

TEST(DoGet, ADamagedMemoIsMarkedAndANewOneCanBeStoredOverIt) {
  // Record 1's memo pointer names no block of the memo file: the browse
  // opens, marks the cell, and Enter opens an empty window where a new
  // memo is typed over it.
  BrowseFixture f(three(), 25, true);
  f.t->close();
  std::string bytes = testing::readFile(f.path);
  const std::size_t headerLength = static_cast<unsigned char>(bytes[8]) + 256u * static_cast<unsigned char>(bytes[9]);
  bytes.replace(headerLength + 1 + 10 + 8 + 8, 10, "     99999");
  testing::writeFile(f.path, bytes);
  f.t = table::Table::open(f.path);
  f.ctx = std::make_unique<Context>(Context{f.term.env, *f.t, f.reader});
  f.build();
  f.b->colPos(5);  // NOTE
  ForceStable(*f.b);
  EXPECT_EQ(f.currentCell(), "<memo?>");
  f.term.keyboard.typeText("new");
  f.term.keyboard.type(keys::kCtrlEnd);  // Ctrl+W stores the memo window's text
  DoGet(*f.ctx, *f.b);
  f.b->refreshCurrent();
  ForceStable(*f.b);
  EXPECT_EQ(f.currentCell(), "<MEMO> ");
  f.t->goTo(1);
  EXPECT_EQ(f.t->fieldValue(4).asText(), "new");
}

}  // namespace
}  // namespace kuvo
