// Code pages of table text: the glyph of every byte, the byte of every
// glyph, capitals within a code page, and cells that keep their code page
// through a save and restore of the screen.
#include "platform/codepage/code_pages.h"

#include <gtest/gtest.h>

#include "platform/console/screen_buffer.h"

namespace kuvo::console {
namespace {

using namespace codepage;

CodePage page(int number) { return codePageNumbered(number).value(); }

TEST(CodePages, CatalanAndSpanishLettersWhereThePagesDiffer) {
  struct Case {
    int number;
    std::uint8_t byte;
    char32_t glyph;
  } cases[] = {
      {850, 0xD6, U'Í'}, {850, 0xE0, U'Ó'}, {850, 0xB7, U'À'}, {850, 0xA5, U'Ñ'}, {850, 0xFA, U'·'},
      {1252, 0xCD, U'Í'}, {1252, 0xD3, U'Ó'}, {1252, 0xD1, U'Ñ'}, {1252, 0xE7, U'ç'}, {1252, 0xB7, U'·'},
      {437, 0xA5, U'Ñ'}, {437, 0x82, U'é'}, {852, 0xB5, U'Á'}, {1251, 0xC0, U'А'}, {437, 0x41, U'A'},
      {1252, 0x41, U'A'}, {850, 0x01, U'☺'},  // below 0x80 every page reads as 437
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toUnicode(page(c.number), c.byte), c.glyph) << c.number << " " << int(c.byte);
    EXPECT_EQ(fromUnicode(page(c.number), c.glyph), c.byte) << c.number << " " << int(c.byte);
  }
  EXPECT_EQ(fromUnicode(page(437), U'Í'), std::nullopt);
  EXPECT_EQ(fromUnicode(page(850), U'€'), std::nullopt);
  EXPECT_EQ(fromUnicode(page(1252), U'€'), 0x80);
  EXPECT_EQ(toUnicode(page(1252), 0x81), U'\uFFFD') << "a byte 1252 leaves undefined";
}

TEST(CodePages, EveryDefinedByteComesBackFromItsGlyph) {
  for (int number : {437, 850, 852, 857, 860, 861, 863, 865, 866, 737, 1250, 1251, 1252, 1253, 1254}) {
    const CodePage p = page(number);
    EXPECT_EQ(codePageNumber(p), number);
    for (int b = 0x20; b < 0x100; ++b) {
      const char32_t glyph = toUnicode(p, static_cast<std::uint8_t>(b));
      if (glyph == U'\uFFFD') continue;
      EXPECT_EQ(fromUnicode(p, glyph), b) << number << " byte " << b;
    }
  }
  EXPECT_EQ(codePageNumbered(999), std::nullopt);
}

TEST(CodePages, CapitalsWithinTheCodePage) {
  struct Case {
    int number;
    std::uint8_t small, capital;
  } cases[] = {
      {850, 0x82, 0x90},  // é É
      {850, 0xA1, 0xD6},  // í Í
      {850, 0xA2, 0xE0},  // ó Ó
      {850, 0x87, 0x80},  // ç Ç
      {1252, 0xE9, 0xC9}, // é É
      {1252, 0xF1, 0xD1}, // ñ Ñ
      {1251, 0xE0, 0xC0}, // а А
      {437, 0x82, 0x90},  // é É, as 437 always had it
      {437, 0xA1, 0xA1},  // í: 437 has no Í
      {850, 'a', 'A'},   {850, '1', '1'}, {850, 0xFA, 0xFA},
  };
  for (const Case& c : cases)
    EXPECT_EQ(upperInCodePage(page(c.number), c.small), c.capital) << c.number << " " << int(c.small);
}

TEST(CodePages, ASavedRegionKeepsEachCellsCodePage) {
  ScreenBuffer screen(3, 10);
  screen.write(0, 0, "\xB3 ", 0x07);                  // a frame of the program, 437
  screen.write(0, 2, "MART\xD6", 0x31, page(850));   // table text
  const std::string saved = screen.save(0, 0, 0, 6);
  EXPECT_EQ(saved.size(), 7u * 3) << "two bytes a cell, then each cell's code page";
  ScreenBuffer other(3, 10);
  other.restore(1, 0, 1, 6, saved);
  EXPECT_EQ(other.at(1, 0).page, kCodePage437);
  EXPECT_EQ(other.at(1, 6).page, page(850));
  EXPECT_EQ(toUnicode(other.at(1, 6).page, other.at(1, 6).ch), U'Í');
  EXPECT_EQ(screen.save(1, 0, 1, 6).size(), 7u * 2) << "cells all of 437 save as before";
}

}  // namespace
}  // namespace kuvo::console
