/*
 * Pins how colour text becomes attribute bytes and back, first for single pairs, then for the
 * five-entry table. The table tests apply settings in turn to one object, so an expected text can
 * depend on the calls before it.
 */
#include "platform/console/colour_table.h"

#include <gtest/gtest.h>

namespace kuvo::console {
namespace {

TEST(ColourPair, ReadsEveryNotation) {
  // The background fills the high four bits, '+' adds 8 to the foreground and '*' adds 0x80 from
  // either side: GR+/B is 6 + 8 under 1, so 0x1E.
  struct Case {
    const char* text;
    int attr;
  } cases[] = {
      {"W/N", 0x07},     {"N/W", 0x70},     {"GR+/B", 0x1E},   {"gr+/b", 0x1E},
      {" N/BG ", 0x30},  {"W+", 0x0F},      {"+GR*/N", 0x8E},  {"GR+*/N", 0x8E},
      {"BR/W", 0x75},    {"RB/W", 0x75},    {"w*/b", 0x97},    {"N/N", 0x00},
      {"R/W*", 0xF4},  {"BG+/R", 0x4B},   {"/W", 0x70},
  };
  for (const auto& c : cases) EXPECT_EQ(parseColourPair(c.text), c.attr) << c.text;
}

TEST(ColourPair, FormatsCanonically) {
  EXPECT_EQ(formatColourPair(0x8E), "GR+*/N");
  EXPECT_EQ(formatColourPair(0x30), "N/BG");
  EXPECT_EQ(formatColourPair(0x07), "W/N");
  for (int a = 0; a < 256; ++a) EXPECT_EQ(parseColourPair(formatColourPair(static_cast<std::uint8_t>(a))), a);
}

TEST(ColourTable, DefaultAndEntries) {
  ColourTable t;
  EXPECT_EQ(t.text(), "W/N,N/W,N/N,N/N,N/W");
  t.apply("N/W, N/BG, B/W, B/BG, B/W");
  EXPECT_EQ(t.standard(), 0x70);
  EXPECT_EQ(t.enhanced(), 0x30);
  EXPECT_EQ(t.entry(2), 0x71);
  // An empty setting restores the defaults, while an empty entry within a list keeps its value.
  t.apply("");
  EXPECT_EQ(t.text(), "W/N,N/W,N/N,N/N,N/W");
}

TEST(ColourTable, MissingAndEmptyEntriesKeepTheirValue) {
  ColourTable t;
  t.apply("W+/B");
  EXPECT_EQ(t.text(), "W+/B,N/W,N/N,N/N,N/W");
  t.apply(",GR+/R");
  EXPECT_EQ(t.text(), "W+/B,GR+/R,N/N,N/N,N/W");
  t.apply("W+/B,W/N,N,B,N/BG");
  EXPECT_EQ(t.text(), "W+/B,W/N,N/N,B/N,N/BG");
}

}  // namespace
}  // namespace kuvo::console
