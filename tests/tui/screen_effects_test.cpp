/*
 * Checks the screen fills, shadows, timed wait, star screen saver, random numbers and tones on an
 * in-memory terminal. Keys are scheduled on a simulated clock, and the time of a key decides
 * whether pausa returns it or the saver starts first and uses it up. Screen contents, cursor,
 * colour setting and elapsed time are then read back to see what an effect changed and what it
 * left alone.
 */
#include "tui/screen_effects.h"

#include <gtest/gtest.h>

#include <set>

#include "support/memory_terminal.h"
#include "support/screen_capture.h"

namespace kuvo {
namespace {

using testing::MemoryTerminal;

TEST(Cls, PatternFillCoversTheScreenInOneRestore) {
  MemoryTerminal t;
  t.con.setPos(7, 7);
  // Counted after setPos, so that only updates made by CLS enter the comparison.
  int presents = t.display.presents();
  CLS(t.env, 48, "\xB0");
  EXPECT_EQ(t.display.presents(), presents + 1);
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) ASSERT_TRUE(t.ch(r, c) == 0xB0 && t.attr(r, c) == 48) << r << "," << c;
  EXPECT_EQ(t.con.row(), 7);  // the cursor does not move
  EXPECT_EQ(t.con.col(), 7);
  EXPECT_EQ(t.con.standardAttr(), 0x07);
}

TEST(Cls, ThreeCharacterPatternRunsThroughTheRows) {
  MemoryTerminal t;
  CLS(t.env, 0x1E, "abc");  // 2000 cells: 666 patterns and "ab"
  EXPECT_EQ(t.row(0).substr(0, 6), "abcabc");
  EXPECT_EQ(t.ch(1, 0), 'c');  // 80 = 26 * 3 + 2: row 1 starts with the third character
  // Cell 24 * 80 + 78 = 1998 is 666 * 3, so a new pattern starts here and the screen ends after
  // its second character.
  EXPECT_EQ(t.ch(24, 78), 'a');
  EXPECT_EQ(t.ch(24, 79), 'b');
  EXPECT_EQ(t.attr(24, 79), 0x1E);
}

TEST(Cls, ClearWithAndWithoutAttribute) {
  MemoryTerminal t;
  t.con.setColour("GR+/B");
  t.con.writeAt(5, 5, "x");
  CLS(t.env);
  EXPECT_EQ(t.ch(5, 5), ' ');
  EXPECT_EQ(t.attr(5, 5), 0x1E);
  EXPECT_EQ(t.con.row(), 0);
  CLS(t.env, 0x4F);
  EXPECT_EQ(t.attr(10, 10), 0x4F);
  EXPECT_EQ(t.con.standardAttr(), 0x1E);  // the colour setting is kept
  // A colour pushed during the clear must have been popped again.
  EXPECT_TRUE(t.settings.aClrStack.empty());
  CLS(t.env, {}, "-");  // pattern only: the standard colour's attribute
  EXPECT_EQ(t.attr(3, 3), 0x1E);
  EXPECT_EQ(t.ch(3, 3), '-');
}

TEST(Ombra, WideShadowRecoloursOnlyItsCells) {
  MemoryTerminal t;
  for (int r = 0; r < 25; ++r) t.con.writeAt(r, 0, std::string(80, 'x'), "N/BG");
  ombra(t.env, 2, 5, 21, 73, "W/N", true);
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) {
      // For a box ending at row 21, column 73, the wide shadow is two columns to the right,
      // starting one row below the top, and one row underneath, starting two columns in from the
      // left edge at 5 + 2 = 7.
      bool right = r >= 3 && r <= 22 && (c == 74 || c == 75);
      bool bottom = r == 22 && c >= 7 && c <= 75;
      EXPECT_EQ(t.attr(r, c), right || bottom ? 0x07 : 0x30) << r << "," << c;
      ASSERT_EQ(t.ch(r, c), 'x');
    }
}

TEST(Ombra, NarrowShadowAndDefaultColours) {
  MemoryTerminal t;
  for (int r = 0; r < 25; ++r) t.con.writeAt(r, 0, std::string(80, 'x'), "N/BG");
  ombra(t.env, 2, 5, 21, 73, "W/N", false);
  EXPECT_EQ(t.attr(3, 74), 0x07);
  // The narrow shadow is one column wide, but its bottom row still starts at column 7.
  EXPECT_EQ(t.attr(3, 75), 0x30);
  EXPECT_EQ(t.attr(22, 74), 0x07);
  EXPECT_EQ(t.attr(22, 75), 0x30);
  EXPECT_EQ(t.attr(22, 6), 0x30);
  ombra(t.env, 10, 10, 12, 20, {}, false);
  EXPECT_EQ(t.attr(11, 21), 0x08);  // "N+" on a colour display
  t.display.setColour(false);
  ombra(t.env, 14, 10, 16, 20, {}, false);
  EXPECT_EQ(t.attr(15, 21), 0x07);  // "W/N" on a monochrome one
}

TEST(Pausa, AKeyWithinTheWaitIsReturned) {
  MemoryTerminal t;
  t.keyboard.type('k', 10.0);
  EXPECT_EQ(pausa(t.env, 0), 'k');
  EXPECT_DOUBLE_EQ(t.clock.elapsed(), 10.0);
}

TEST(Pausa, WaitLimits) {
  // The field waited is the time expected in effect: a wait of 0 means 180 s, a smaller limit
  // shortens the wait (30 with limit 20 gives 20), and a limit of 0 leaves the 180 s alone.
  struct Case {
    int wait;
    std::optional<int> limit;
    double waited;
  } cases[] = {{0, {}, 180}, {240, 180, 180}, {5, {}, 5}, {0, 0, 180}, {30, 20, 20}};
  for (const auto& c : cases) {
    MemoryTerminal t;
    t.keyboard.type('k', 1000.0);  // far later: the saver runs, then this key ends it
    EXPECT_EQ(pausa(t.env, c.wait, c.limit), 0);
    EXPECT_TRUE(t.keyboard.exhausted());
    EXPECT_NEAR(t.clock.elapsed(), 1000.0, 0.2);
    MemoryTerminal u;
    // A key half a second before the expected end must still be returned, so the wait cannot be
    // much shorter than listed.
    u.keyboard.type('k', c.waited - 0.5);
    EXPECT_EQ(pausa(u.env, c.wait, c.limit), 'k') << c.wait;
  }
}

TEST(Pausa, ScreenSaverRunsWithoutWaitingAndPutsTheScreenBack) {
  MemoryTerminal t;
  for (int r = 0; r < 25; ++r) t.con.writeAt(r, 0, std::string(80, '#'), "GR+/B");
  t.con.setColour("W+/R");
  t.con.setCursorShape(2);
  const std::string before = t.con.saveRegion(0, 0, 24, 79);
  // Nothing for 180 s, then the saver draws stars until a key at 185 s.
  t.keyboard.type(' ', 185.0);
  // The result is 0 because the key that ends the saver is not passed on to the caller.
  EXPECT_EQ(pausa(t.env, 0), 0);
  EXPECT_EQ(t.con.saveRegion(0, 0, 24, 79), before);
  EXPECT_EQ(t.con.colour().substr(0, 4), "W+/R");
  EXPECT_EQ(t.con.cursorShape(), 2);
  EXPECT_NEAR(t.clock.elapsed(), 185.0, 0.11);
}

TEST(Star, ShowsAtMostOneStarPerRowCountWithinTheScreen) {
  MemoryTerminal t;
  t.keyboard.type(' ', 3.0);  // about 30 redraws
  // The screen at the last wait, when the key arrives: the stars drawn.
  testing::CapturingKeyboard capture(t.keyboard);
  console::Console con(25, 80, t.display, capture, t.clock);
  capture.watch(con);
  Env env{con, t.settings};
  star(env);
  ASSERT_FALSE(capture.shots.empty());
  int stars = 0;
  for (const std::string& row : capture.shots.back().rows)
    for (char raw : row) {
      // Where char is signed, 0xF9 and 0xFA would be negative and match neither constant.
      const auto ch = static_cast<std::uint8_t>(raw);
      if (ch == ' ') continue;
      ++stars;
      EXPECT_TRUE(ch == '.' || ch == 0x07 || ch == 0xF9 || ch == 0xFA) << int(ch);
    }
  EXPECT_GE(stars, 1);
  EXPECT_LE(stars, 25);
}

TEST(Random, StaysWithinItsRange) {
  MemoryTerminal t;
  std::set<int> seen;
  for (int i = 0; i < 2000; ++i) {
    EXPECT_EQ(random(t.env, 0.0), 0);
    int r = random(t.env, 3.0);
    ASSERT_GE(r, 0);
    ASSERT_LE(r, 3);
    seen.insert(r);
    int big = random(t.env);
    ASSERT_GE(big, 0);
    ASSERT_LE(big, 65535);
    t.clock.advance(0.01);
  }
  // The upper bound is included: an argument of 3 gives the four values 0 to 3.
  EXPECT_EQ(seen.size(), 4u);
  int a = random(t.env), b = random(t.env);  // same hundredth: the seed moved on
  EXPECT_NE(a, b);
}

TEST(SoUll, PlaysSixRisingTones) {
  MemoryTerminal t;
  so_ull(t.env);
  ASSERT_EQ(t.display.tones().size(), 6u);
  EXPECT_EQ(t.display.tones()[0].frequency, 200);
  EXPECT_EQ(t.display.tones()[5].frequency, 500);
  EXPECT_NEAR(t.clock.elapsed(), 13.0 / 18.0, 1e-9);
}

}  // namespace
}  // namespace kuvo
