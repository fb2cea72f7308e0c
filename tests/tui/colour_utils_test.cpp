/*
 * Checks the conversion between colour texts and attribute numbers in both directions, and the
 * stack that saves and restores the console's colour setting. The conversions run over tables of
 * pairs and a sweep of all 256 attributes, while the stack test reads the effect back from the
 * console.
 */
#include "tui/colour_utils.h"

#include <gtest/gtest.h>

#include "support/memory_terminal.h"

namespace kuvo {
namespace {

TEST(ColourUtils, NToColorExamples) {
  struct Case {
    int attr;
    const char* text;
  } cases[] = {{0, "N/N"},      {7, "W/N"},     {8, "N+/N"},    {31, "W+/B"},
               {78, "GR+/R"},   {112, "N/W"},   {128, "N*/N"},  {159, "W+*/B"},
               {48, "N/BG"},    {255, "W+*/W"}, {93, "RB+/RB"}};
  for (const auto& c : cases) EXPECT_EQ(nToColor(c.attr), c.text) << c.attr;
}

TEST(ColourUtils, ColorTonExamples) {
  struct Case {
    const char* text;
    int attr;
  } cases[] = {{"N/BG", 48}, {"w+/b", 31},  {"gr+/b", 30}, {"GR+/B", 30}, {"W+*/B", 159},
               {"RB/N", 5},  {"BR/N", 5},   {"BR/W", 117}, {"W/N", 7}};
  for (const auto& c : cases) EXPECT_EQ(ColorTon(c.text), c.attr) << c.text;
}

TEST(ColourUtils, EveryAttributeRoundTrips) {
  for (int a = 0; a < 256; ++a) EXPECT_EQ(ColorTon(nToColor(a)), a) << nToColor(a);
}

TEST(ColourUtils, UnlistedCodesGiveNoValidAttribute) {
  EXPECT_LT(ColorTon("X/N"), 0);     // -1 + 0
  // The unlisted "B+" counts as -1, times 16.
  EXPECT_EQ(ColorTon("W/B+"), 7 - 16);  // "+" after the slash is not a mark
}

TEST(ColourUtils, CColorTakesTheBackground) {
  EXPECT_EQ(cColor("GR+/B"), "B");
  EXPECT_EQ(cColor("W+/B"), "B");
  EXPECT_EQ(cColor("BG"), "BG");
}

TEST(ColourUtils, PushAndPopRestoreInReverseOrder) {
  testing::MemoryTerminal t;
  const std::string initial = t.con.colour();
  CLR_PUSH(t.env);  // no argument: saves and leaves the colour alone
  EXPECT_EQ(t.con.colour(), initial);
  CLR_PUSH(t.env, "W+/B");
  CLR_PUSH(t.env, "N/BG");
  EXPECT_EQ(t.con.standardAttr(), 48);
  CLR_POP(t.env);
  EXPECT_EQ(t.con.standardAttr(), 31);
  CLR_POP(t.env);
  EXPECT_EQ(t.con.colour(), initial);
  // This takes off the entry saved by the push without argument, leaving the stack empty.
  CLR_POP(t.env);
  EXPECT_EQ(t.con.colour(), initial);
  EXPECT_TRUE(t.settings.aClrStack.empty());
  t.con.setColour("R/G");
  CLR_POP(t.env);  // empty stack: nothing changes
  EXPECT_EQ(t.con.standardAttr(), ColorTon("R/G"));
}

}  // namespace
}  // namespace kuvo
