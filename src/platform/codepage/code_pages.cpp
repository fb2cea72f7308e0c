#include "platform/codepage/code_pages.h"

#include "platform/codepage/code_page_tables.h"
#include "platform/codepage/cp437.h"

namespace kuvo::codepage {
namespace {

const tables::UpperHalf* tableOf(CodePage page) {
  if (page == kCodePage437 || page > tables::kUpperHalfCount) return nullptr;
  return &tables::kUpperHalves[page - 1];
}

// Code page 437's own capitals, as programs of its time made them.
std::uint8_t upper437(std::uint8_t u) {
  if (u >= 'a' && u <= 'z') return static_cast<std::uint8_t>(u - 32);
  switch (u) {  // the accented small letters that have a capital in the code page
    case 0xA4: return 0xA5;  // ñ Ñ
    case 0x87: return 0x80;  // ç Ç
    case 0x82: return 0x90;  // é É
    case 0x81: return 0x9A;  // ü Ü
    case 0x84: return 0x8E;  // ä Ä
    case 0x86: return 0x8F;  // å Å
    case 0x94: return 0x99;  // ö Ö
    case 0x91: return 0x92;  // æ Æ
    default: return u;
  }
}

// The capital of a small letter of the scripts the code pages hold (Latin,
// Greek, Cyrillic); any other character is its own capital. Independent
// of the process's locale.
char32_t unicodeUpper(char32_t c) {
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;
  if (c == 0xFF) return 0x178;
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c & 1 ? c - 1 : c;
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return c & 1 ? c : c - 1;
  if (c == 0x3C2) return 0x3A3;  // final sigma
  if (c >= 0x3B1 && c <= 0x3C9) return c - 0x20;
  if (c == 0x3AC) return 0x386;
  if (c >= 0x3AD && c <= 0x3AF) return c - 0x25;
  if (c == 0x3CC) return 0x38C;
  if (c == 0x3CD || c == 0x3CE) return c - 0x3F;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

}  // namespace

std::optional<CodePage> codePageNumbered(int number) {
  if (number == 437) return kCodePage437;
  for (std::size_t i = 0; i < tables::kUpperHalfCount; ++i)
    if (tables::kUpperHalves[i].number == number) return static_cast<CodePage>(i + 1);
  return std::nullopt;
}

int codePageNumber(CodePage page) {
  const tables::UpperHalf* table = tableOf(page);
  return table ? table->number : 437;
}

char32_t toUnicode(CodePage page, std::uint8_t byte) {
  const tables::UpperHalf* table = tableOf(page);
  // Below 0x80 every code page reads as 437: ASCII, and glyphs for the
  // control bytes, which are drawn, never acted on.
  if (!table || byte < 0x80) return cp437::toUnicode(byte);
  return table->chars[byte - 0x80];
}

std::optional<std::uint8_t> fromUnicode(CodePage page, char32_t cp) {
  const tables::UpperHalf* table = tableOf(page);
  if (!table) return cp437::fromUnicode(cp);
  if (cp != 0xFFFD)
    for (std::size_t i = 0; i < 128; ++i)
      if (table->chars[i] == cp) return static_cast<std::uint8_t>(0x80 + i);
  // The lower half is 437's in every code page.
  const auto b = cp437::fromUnicode(cp);
  if (b && *b < 0x80) return b;
  return std::nullopt;
}

std::uint8_t upperInCodePage(CodePage page, std::uint8_t byte) {
  if (page == kCodePage437) return upper437(byte);
  if (byte >= 'a' && byte <= 'z') return static_cast<std::uint8_t>(byte - 32);
  if (byte < 0x80) return byte;
  const char32_t cp = toUnicode(page, byte);
  const char32_t upper = unicodeUpper(cp);
  if (upper == cp) return byte;
  return fromUnicode(page, upper).value_or(byte);
}

}  // namespace kuvo::codepage
