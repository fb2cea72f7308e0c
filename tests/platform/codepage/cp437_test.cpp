/*
 * Checks the table of code page 437 in both directions: the bytes 1 to 255 for distinct glyphs
 * that lead back to them, some glyphs by name, and a text carried from UTF-8 to bytes and back.
 */
#include "platform/codepage/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace kuvo::codepage::cp437 {
namespace {

TEST(Cp437, EveryByteHasItsOwnGlyph) {
  std::set<char32_t> seen;
  for (int b = 1; b < 256; ++b) {
    char32_t cp = toUnicode(static_cast<std::uint8_t>(b));
    EXPECT_GE(cp, 0x20u) << b;
    // insert() reports false when an earlier byte already gave this character.
    EXPECT_TRUE(seen.insert(cp).second) << "duplicate glyph for " << b;
    if (b == 0x20) continue;
    EXPECT_EQ(fromUnicode(cp), b);
  }
}

TEST(Cp437, KnownGlyphs) {
  EXPECT_EQ(toUnicode(0x01), U'☺');
  EXPECT_EQ(toUnicode(0x03), U'♥');
  EXPECT_EQ(toUnicode(0x10), U'►');
  EXPECT_EQ(toUnicode(0x11), U'◄');
  EXPECT_EQ(toUnicode(0x12), U'↕');
  EXPECT_EQ(toUnicode(0x1B), U'←');
  EXPECT_EQ(toUnicode(0x1A), U'→');
  EXPECT_EQ(toUnicode(0x7F), U'⌂');
  EXPECT_EQ(toUnicode(0xB0), U'░');
  EXPECT_EQ(toUnicode(0xA5), U'Ñ');
  EXPECT_EQ(toUnicode(0xF7), U'≈');
  EXPECT_EQ(toUnicode(0xFA), U'·');
}

TEST(Cp437, Utf8RoundTrip) {
  std::string text = "Està segur del nom  ? ñÑçà ═╤═ │";
  std::string bytes = fromUtf8(text);
  EXPECT_EQ(bytes.substr(0, 4), "Est\x85");
  EXPECT_EQ(toUtf8(bytes), text);
  // The euro is three bytes in UTF-8 but one character, so it leaves a single '?'.
  EXPECT_EQ(fromUtf8("€"), "?");
}

}  // namespace
}  // namespace kuvo::codepage::cp437
