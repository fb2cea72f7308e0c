/*
 * Drives the console through an in-memory terminal and compares the cells, attributes, cursor and
 * clock with what each call should leave. The terminal bundles the console with a scripted
 * keyboard, a display that counts its refreshes and a clock that moves only when something waits,
 * so waits of minutes take no real time. A test builds its own terminal, and within one test the
 * steps build on each other: screen, cursor and colour carry over from call to call.
 */
#include "platform/console/console.h"

#include <gtest/gtest.h>

#include "platform/console/key_codes.h"
#include "support/memory_terminal.h"

namespace kuvo::console {
namespace {

using kuvo::testing::MemoryTerminal;

TEST(Console, WriteAtPutsBytesAndLeavesCursorAfterText) {
  MemoryTerminal t;
  t.con.writeAt(3, 10, "Hola", "GR+/B");
  EXPECT_EQ(t.row(3).substr(10, 4), "Hola");
  // GR+ is 14 and B is 1, so the attribute is 0x1E; the colour given to writeAt covers these four
  // cells and does not become the standard one.
  for (int c = 10; c < 14; ++c) EXPECT_EQ(t.attr(3, c), 0x1E);
  EXPECT_EQ(t.attr(3, 14), 0x07);
  EXPECT_EQ(t.con.row(), 3);
  EXPECT_EQ(t.con.col(), 14);
  t.con.write("!");  // at the cursor, standard colour
  EXPECT_EQ(t.ch(3, 14), '!');
  EXPECT_EQ(t.attr(3, 14), 0x07);
}

TEST(Console, AChangeOfSizeKeepsWhatFitsAndIsToldOnce) {
  MemoryTerminal t;
  t.con.writeAt(0, 0, "top left");
  t.con.writeAt(24, 70, "bottom end");
  t.con.setPos(24, 79);
  t.keyboard.type('a');
  EXPECT_EQ(t.con.keyWait(), 'a');
  // The size must be set before the resize key is read, since the console has already taken it
  // over when keyWait returns that key.
  t.display.nextSize = std::make_pair(30, 100);
  t.keyboard.type(keys::kResize);
  EXPECT_EQ(t.con.keyWait(), keys::kResize);
  EXPECT_EQ(t.con.lastKey(), 'a') << "a change of size is no key pressed";
  EXPECT_EQ(t.con.lastRow(), 29);
  EXPECT_EQ(t.con.lastCol(), 99);
  EXPECT_EQ(t.row(0).substr(0, 8), "top left");
  EXPECT_EQ(t.row(24).substr(70, 10), "bottom end");
  EXPECT_EQ(t.ch(29, 99), ' ');
  EXPECT_TRUE(t.con.takeResize());
  EXPECT_FALSE(t.con.takeResize());
  // Smaller: what no longer fits is gone, the cursor stays on the screen,
  // and drawing past the edge is clipped.
  t.display.nextSize = std::make_pair(20, 60);
  // The cursor still stands at row 24, column 79, and is pulled in to the new last cell, row 19,
  // column 59.
  t.keyboard.type(keys::kResize);
  EXPECT_EQ(t.con.keyWait(), keys::kResize);
  EXPECT_EQ(t.con.lastRow(), 19);
  EXPECT_EQ(t.con.row(), 19);
  EXPECT_EQ(t.con.col(), 59);
  t.con.writeAt(19, 55, "clipped text");
  // The saved block is that of a 25 by 80 screen, larger than the present one; rows and columns
  // beyond 20 by 60 must be skipped without shifting those that fit.
  t.con.restoreRegion(0, 0, 24, 79, std::string(25 * 80 * 2, 'x'));
  EXPECT_EQ(t.row(19).substr(55, 5), "xxxxx");
  EXPECT_TRUE(t.con.takeResize());
}

TEST(Console, ControlBytesAreDrawnNotActedOn) {
  MemoryTerminal t;
  // Built from a list of characters, because a string literal would end at the zero byte.
  std::string bytes = {'\x1b', '\x12', '\x1a', '\x07', '\x0d', '\x0a', '\x00', '\x7f'};
  t.con.writeAt(0, 0, bytes);
  for (std::size_t i = 0; i < bytes.size(); ++i) EXPECT_EQ(t.ch(0, static_cast<int>(i)), static_cast<std::uint8_t>(bytes[i]));
  // row() gives UTF-8, where each of these arrows takes three bytes, so three cells are nine
  // bytes.
  EXPECT_EQ(t.row(0).substr(0, 3 * 3), "←↕→");
  EXPECT_EQ(t.con.row(), 0);
  EXPECT_EQ(t.con.col(), 8);
}

TEST(Console, WriteIsClippedAndNeverScrolls) {
  MemoryTerminal t;
  t.con.writeAt(0, 0, "top");
  t.con.writeAt(24, 75, "abcdefgh");  // runs past the bottom-right cell
  EXPECT_EQ(t.row(24).substr(75), "abcde");
  EXPECT_EQ(t.row(0).substr(0, 3), "top");
  // Column 80 is one past the last cell: the cursor stops at the edge and does not wrap to a new
  // row.
  EXPECT_EQ(t.con.col(), 80);
}

TEST(Console, LineOutStartsTheNextRowAndScrollsAtTheBottom) {
  MemoryTerminal t;
  t.con.setPos(0, 7);
  // The row advances before the text is written, so from row 0, column 7 the text lands at the
  // start of row 1.
  t.con.lineOut("one");
  EXPECT_EQ(t.row(1).substr(0, 3), "one");
  t.con.setPos(24, 0);
  t.con.writeAt(24, 0, "last");
  t.con.lineOut("more");
  EXPECT_EQ(t.row(23).substr(0, 4), "last");
  EXPECT_EQ(t.row(24).substr(0, 4), "more");
  EXPECT_EQ(t.row(0).substr(0, 3), "one");  // row 1 moved up to row 0
}

TEST(Console, ClearUsesTheStandardColour) {
  MemoryTerminal t;
  t.con.writeAt(5, 5, "xxxxxx");
  t.con.setColour("W+/B");
  // Both corners belong to the region: columns 6 to 8 are blanked and the x's at 5, 9 and 10 stay.
  t.con.clear(5, 6, 5, 8);
  EXPECT_EQ(t.row(5).substr(5, 6), "x   xx");
  EXPECT_EQ(t.attr(5, 6), 0x1F);
  EXPECT_EQ(t.attr(5, 9), 0x07);
  t.con.setPos(10, 10);
  // Without a region the whole screen is cleared and the cursor goes home; clearing a region does
  // not show that here.
  t.con.clear();
  EXPECT_EQ(t.con.row(), 0);
  EXPECT_EQ(t.con.col(), 0);
  EXPECT_EQ(t.attr(24, 79), 0x1F);
  EXPECT_EQ(t.ch(5, 5), ' ');
}

TEST(Console, BoxWithNineCharactersFillsTheInterior) {
  MemoryTerminal t;
  // The first eight characters run clockwise from the top left corner: a, c, e and g are corners,
  // b, d, f and h the sides between them, and the ninth fills the inside.
  t.con.box(1, 1, 4, 6, "abcdefgh.", "B/W");
  EXPECT_EQ(t.row(1).substr(1, 6), "abbbbc");
  EXPECT_EQ(t.row(2).substr(1, 6), "h....d");
  EXPECT_EQ(t.row(3).substr(1, 6), "h....d");
  EXPECT_EQ(t.row(4).substr(1, 6), "gffffe");
  EXPECT_EQ(t.attr(2, 3), 0x71);
}

TEST(Console, DoubleBoxLeavesTheInteriorAlone) {
  MemoryTerminal t;
  t.con.writeAt(2, 2, "keep");
  t.con.doubleBox(1, 1, 3, 6);
  EXPECT_TRUE(t.row(1).starts_with(" ╔════╗ ")) << t.row(1);
  EXPECT_TRUE(t.row(2).starts_with(" ║keep║ ")) << t.row(2);
  EXPECT_TRUE(t.row(3).starts_with(" ╚════╝ ")) << t.row(3);
}

TEST(Console, SavedRegionIsTwoBytesPerCellRowByRow) {
  MemoryTerminal t;
  t.con.writeAt(1, 1, "ab", "W+/B");
  t.con.writeAt(2, 1, "cd", "N/W");
  std::string saved = t.con.saveRegion(1, 1, 2, 2);
  // A cell is its character, then its attribute. The literals are split because b, c and d are hex
  // digits and would be read as part of the escape before them.
  EXPECT_EQ(saved, std::string("a\x1F" "b\x1F" "c\x70" "d\x70"));
  t.con.setPos(9, 9);
  t.con.setColour("R/G");
  t.con.clear(0, 0, 5, 5);
  t.con.restoreRegion(3, 3, 4, 4, saved);  // restore elsewhere
  EXPECT_EQ(t.row(3).substr(3, 2), "ab");
  EXPECT_EQ(t.row(4).substr(3, 2), "cd");
  EXPECT_EQ(t.attr(4, 4), 0x70);
  EXPECT_EQ(t.con.row(), 9);  // neither save nor restore moves the cursor
  EXPECT_EQ(t.con.colour(), "R/G,N/W,N/N,N/N,N/W");
}

TEST(Console, ColourSettingReturnsThePreviousOne) {
  MemoryTerminal t;
  EXPECT_EQ(t.con.setColour("W+/B, N/BG"), "W/N,N/W,N/N,N/N,N/W");
  // No argument only reports the setting, as the next line shows by getting the same text; an
  // empty string resets it to the defaults.
  EXPECT_EQ(t.con.setColour(), "W+/B,N/BG,N/N,N/N,N/W");
  EXPECT_EQ(t.con.setColour(""), "W+/B,N/BG,N/N,N/N,N/W");
  EXPECT_EQ(t.con.colour(), "W/N,N/W,N/N,N/N,N/W");
}

TEST(Console, CursorShapeAndSettingsReportThePreviousValue) {
  MemoryTerminal t;
  EXPECT_EQ(t.con.setCursorShape(0), 1);
  EXPECT_EQ(t.con.setCursorShape(3), 0);
  EXPECT_EQ(t.con.cursorShape(), 3);
  t.con.setBlink(false);
  EXPECT_FALSE(t.con.blink());
  EXPECT_TRUE(t.con.isColour());
}

TEST(Console, BufferedUpdateShowsEverythingAtOnce) {
  MemoryTerminal t;
  int before = t.display.presents();
  t.con.beginUpdate();
  t.con.writeAt(0, 0, "a");
  t.con.writeAt(1, 0, "b");
  // Updates nest: the inner endUpdate shows nothing, and only the one matching the first
  // beginUpdate presents the screen, once for all three writes.
  t.con.beginUpdate();
  t.con.writeAt(2, 0, "c");
  t.con.endUpdate();
  EXPECT_EQ(t.display.presents(), before);
  t.con.endUpdate();
  EXPECT_EQ(t.display.presents(), before + 1);
  t.con.writeAt(3, 0, "d");
  EXPECT_EQ(t.display.presents(), before + 2);
}

TEST(Console, KeyWaitPollsOrWaitsOnTheClock) {
  MemoryTerminal t;
  EXPECT_EQ(t.con.keyWait(), 0);  // poll: nothing typed, no time passes
  EXPECT_EQ(t.clock.elapsed(), 0.0);
  EXPECT_EQ(t.con.keyWait(180.0), 0);  // a full idle wait, instantly
  EXPECT_DOUBLE_EQ(t.clock.elapsed(), 180.0);
  // The key is due 2.5 seconds from now, at 182.5. The one-second wait runs out at 181, and the
  // five-second wait ends when the key comes, not at 186.
  t.keyboard.type('x', 2.5);
  EXPECT_EQ(t.con.keyWait(1.0), 0);
  EXPECT_EQ(t.con.keyWait(5.0), 'x');
  EXPECT_DOUBLE_EQ(t.clock.elapsed(), 182.5);
  EXPECT_EQ(t.con.lastKey(), 'x');
  EXPECT_EQ(t.con.keyWait(), 0);
  EXPECT_EQ(t.con.lastKey(), 'x');  // no key leaves the last key alone
}

TEST(Console, StuffedKeysReplaceTheTypeAheadAndComeFirst) {
  MemoryTerminal t;
  t.keyboard.type('k');
  t.con.stuffKeys({1, 2});
  // A second call discards the 1 and 2 still waiting, but the key typed at the keyboard survives
  // and is read after the stuffed ones.
  t.con.stuffKeys({4, 5});
  EXPECT_EQ(t.con.keyWait(), 4);
  EXPECT_EQ(t.con.keyWait(), 5);
  EXPECT_EQ(t.con.lastKey(), 5);
  EXPECT_EQ(t.con.keyWait(), 'k');
}

TEST(Console, ToneIsPlayedToItsEnd) {
  MemoryTerminal t;
  t.con.tone(100, 4);
  // The length counts eighteenths of a second: 4 takes about 0.22 s on the clock, and 0 takes no
  // time yet still reaches the display.
  t.con.tone(125, 0);
  ASSERT_EQ(t.display.tones().size(), 2u);
  EXPECT_EQ(t.display.tones()[0].frequency, 100);
  EXPECT_NEAR(t.display.tones()[0].seconds, 4.0 / 18.0, 1e-9);
  EXPECT_NEAR(t.clock.elapsed(), 4.0 / 18.0, 1e-9);
}

TEST(Console, ClockIsSecondsSinceMidnightInHundredths) {
  testing::ManualClock clock(86399.5);
  EXPECT_DOUBLE_EQ(clock.secondsSinceMidnight(), 86399.5);
  // 86399.5 + 0.75 is 86400.25, a quarter of a second into the next day; the 0.004 added later is
  // below a hundredth and does not show.
  clock.advance(0.75);
  EXPECT_NEAR(clock.secondsSinceMidnight(), 0.25, 1e-9);  // past midnight it starts again
  clock.advance(0.004);
  EXPECT_NEAR(clock.secondsSinceMidnight(), 0.25, 1e-9);
}

}  // namespace
}  // namespace kuvo::console
