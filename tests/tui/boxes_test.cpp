/*
 * Checks the box routines cell by cell on an in-memory screen of 25 rows by 80 columns. A test
 * opens a box, reads characters and attributes back from the terminal, and hands the returned
 * record on to the turn, push, wipe and close calls. Comparing a saved copy of the whole screen
 * with its state after closing covers text and colours together. Each test builds its own
 * terminal, so no state passes between them.
 */
#include "tui/boxes.h"

#include <gtest/gtest.h>

#include "support/memory_terminal.h"
#include "tui/colour_utils.h"

namespace kuvo {
namespace {

using testing::MemoryTerminal;

constexpr std::uint8_t kLight = 0x19;  // B+/B
constexpr std::uint8_t kDark = 0x10;   // N/B

TEST(Boxes, OpenFillsAndDrawsARaisedFrame) {
  MemoryTerminal t;
  // With x in all cells, the blanks found inside the box must come from BOXOPEN, and (3,35) still
  // holding x shows that it kept to its columns.
  for (int r = 0; r < 25; ++r) t.con.writeAt(r, 0, std::string(80, 'x'));
  const std::string before = t.con.saveRegion(0, 0, 24, 79);
  BoxRecord box = BOXOPEN(t.env, 3, 36, 15, 74, "B", 0.2);
  EXPECT_EQ(box.colour, "B");
  EXPECT_DOUBLE_EQ(box.delay, 0.2);
  EXPECT_EQ(t.ch(3, 36), 0xDA);
  EXPECT_EQ(t.ch(3, 74), 0xBF);
  for (int c = 37; c <= 73; ++c) {
    EXPECT_EQ(t.ch(3, c), 0xC4);
    EXPECT_EQ(t.ch(15, c), 0xC4);
  }
  // The light edge owns the top-left and bottom-left corners, the dark edge the top-right and
  // bottom-right ones.
  for (int c = 36; c <= 74; ++c) {
    std::uint8_t top = (c == 74) ? kDark : kLight;
    std::uint8_t bottom = (c == 36) ? kLight : kDark;
    EXPECT_EQ(t.attr(3, c), top) << c;
    EXPECT_EQ(t.attr(15, c), bottom) << c;
  }
  for (int r = 4; r <= 14; ++r) {
    EXPECT_EQ(t.ch(r, 36), 0xB3);
    EXPECT_EQ(t.attr(r, 36), kLight);
    EXPECT_EQ(t.attr(r, 74), kDark);
    for (int c = 37; c <= 73; ++c) ASSERT_EQ(t.attr(r, c), 0x11) << r << "," << c;  // B/B blanks
    EXPECT_EQ(t.ch(r, 50), ' ');
  }
  EXPECT_EQ(t.ch(15, 36), 0xC0);
  EXPECT_EQ(t.ch(15, 74), 0xD9);
  EXPECT_EQ(t.ch(3, 35), 'x');
  BOXCLOSE(t.env, box);
  EXPECT_EQ(t.con.saveRegion(0, 0, 24, 79), before);
}

TEST(Boxes, DelayAndColourAreNormalised) {
  MemoryTerminal t;
  // A missing, zero or negative delay becomes 0.6, while 2.5 is kept.
  EXPECT_DOUBLE_EQ(BOXOPEN(t.env, 1, 1, 3, 3, "B").delay, 0.6);
  EXPECT_DOUBLE_EQ(BOXOPEN(t.env, 1, 1, 3, 3, "B", 0.0).delay, 0.6);
  EXPECT_DOUBLE_EQ(BOXOPEN(t.env, 1, 1, 3, 3, "B", -1.0).delay, 0.6);
  EXPECT_DOUBLE_EQ(BOXOPEN(t.env, 1, 1, 3, 3, "B", 2.5).delay, 2.5);
  BoxRecord box = BOXOPEN(t.env, 5, 5, 8, 10, " bg ");
  EXPECT_EQ(box.colour, "BG");
  EXPECT_EQ(t.attr(6, 7), 0x33);  // BG/BG
}

TEST(Boxes, TinyBoxes) {
  MemoryTerminal t;
  BOXOPEN(t.env, 2, 2, 5, 3, "W");  // two columns: corners side by side
  // Offsets count UTF-8 bytes: the two blanks before the box take one byte each, a frame character
  // three, so 6 bytes hold two corners.
  EXPECT_EQ(t.row(2).substr(2, 6), "┌┐");
  EXPECT_EQ(t.row(5).substr(2, 6), "└┘");
  EXPECT_EQ(t.row(3).substr(2, 6), "││");
  BOXOPEN(t.env, 10, 10, 11, 14, "W");  // two rows: no side edges
  EXPECT_EQ(t.row(10).substr(10, 15), "┌───┐");
  EXPECT_EQ(t.row(11).substr(10, 15), "└───┘");
}

TEST(Boxes, TurnPushWipeAndClose) {
  MemoryTerminal t;
  t.con.writeAt(9, 9, "under");
  BoxRecord box = BOXOPEN(t.env, 8, 8, 12, 20, "B", 0.5);
  BOXTURN(t.env, box, false);  // sunken: dark top-left, light bottom-right
  EXPECT_EQ(t.attr(8, 8), kDark);
  EXPECT_EQ(t.attr(12, 20), kLight);
  BOXTURN(t.env, box);
  EXPECT_EQ(t.attr(8, 8), kLight);
  t.con.writeAt(10, 10, "text");
  t.con.setPos(1, 2);
  const double before = t.clock.elapsed();
  BOXPUSH(t.env, box);
  EXPECT_GE(t.clock.elapsed() - before, 0.5);
  EXPECT_EQ(t.attr(8, 8), kLight);  // raised again
  EXPECT_EQ(t.con.row(), 1);
  EXPECT_EQ(t.con.col(), 2);
  EXPECT_EQ(t.bytes(10).substr(10, 4), "text");  // the press leaves the interior
  BOXDELETE(t.env, box);
  EXPECT_EQ(t.bytes(10).substr(10, 4), "    ");
  BOXCLOSE(t.env, box);
  EXPECT_EQ(t.bytes(9).substr(9, 5), "under");
}

TEST(Boxes, OverlappingBoxesClosedInReverseOrder) {
  MemoryTerminal t;
  // A different letter per row would expose text put back on the wrong row.
  for (int r = 0; r < 25; ++r) t.con.writeAt(r, 0, std::string(80, static_cast<char>('a' + r)));
  const std::string before = t.con.saveRegion(0, 0, 24, 79);
  BoxRecord a = BOXOPEN(t.env, 2, 2, 10, 30, "B");
  BoxRecord b = BOXOPEN(t.env, 5, 20, 15, 50, "R");
  // The boxes share rows 5 to 10, columns 20 to 30, so b must give a's cells back before a
  // restores the letters.
  BOXCLOSE(t.env, b);
  BOXCLOSE(t.env, a);
  EXPECT_EQ(t.con.saveRegion(0, 0, 24, 79), before);
}

TEST(Boxes, Box3DWithoutColourUsesTheStandardBackground) {
  MemoryTerminal t;
  t.con.setColour("W+/B,W/N,N,B,N/BG");
  BOX3D(t.env, 1, 1, 4, 6, true);
  EXPECT_EQ(t.attr(1, 1), kLight);
  EXPECT_EQ(t.attr(4, 6), kDark);
}

TEST(Boxes, DelayWaitsAcrossMidnight) {
  MemoryTerminal t;
  // The sum takes the clock to start at 36000 s, 10:00. The one-second wait then ends 0.7 s into
  // the next day, after the time of day has dropped back to zero.
  t.clock.advance(86400.0 - 36000.0 - 0.3);  // 0.3 s before midnight
  const double start = t.clock.elapsed();
  DELAY(t.env, 1.0);
  EXPECT_NEAR(t.clock.elapsed() - start, 1.0, 0.02);
}

}  // namespace
}  // namespace kuvo
