/*
 * Turns table bytes into UTF-8 through 256 ready-made strings that the constructor fills once, and
 * UTF-8 back into bytes by decoding each character and looking it up in the code page. Control
 * characters pass unchanged in both directions, so line ends survive a round trip.
 */
#include "table_tools/text_encoding.h"

#include "platform/codepage/cp437.h"

namespace kuvo::tools {

CodePageText::CodePageText(codepage::CodePage page) : page_(page) {
  for (int b = 0; b < 256; ++b) {
    // Control bytes stand for themselves: a table's text holds them as
    // data (a memo's line ends), not as the glyphs a screen shows for them.
    const char32_t c = b < 0x20 || b == 0x7F ? static_cast<char32_t>(b) : codepage::toUnicode(page, static_cast<std::uint8_t>(b));
    codepage::cp437::appendUtf8(utf8_[static_cast<std::size_t>(b)], c);
  }
}

void CodePageText::appendUtf8(std::string& out, std::string_view bytes) const {
  for (const char b : bytes) {
    const auto u = static_cast<unsigned char>(b);
    if (u < 0x80 && u >= 0x20 && u != 0x7F) out += b;
    else out += utf8_[u];
  }
}

std::string CodePageText::toUtf8(std::string_view bytes) const {
  std::string out;
  out.reserve(bytes.size());
  appendUtf8(out, bytes);
  return out;
}

// Stops at the first character that fails and returns no partial result.
std::optional<std::string> CodePageText::fromUtf8(std::string_view text, std::string* missing) const {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    char32_t c;
    std::size_t length;
    // The lead byte gives the length and the top bits; each following byte adds six more. C3 A9
    // starts as 3 and becomes (3 << 6) | 0x29 = 0xE9.
    if (lead < 0x80) {
      c = lead;
      length = 1;
    } else if ((lead & 0xE0) == 0xC0) {
      c = lead & 0x1F;
      length = 2;
    } else if ((lead & 0xF0) == 0xE0) {
      c = lead & 0x0F;
      length = 3;
    } else if ((lead & 0xF8) == 0xF0) {
      c = lead & 0x07;
      length = 4;
    } else {
      if (missing) missing->clear();
      return std::nullopt;
    }
    // Checked before the loop below, which would otherwise read past the end of a text cut off
    // inside a character.
    if (i + length > text.size()) {
      if (missing) missing->clear();
      return std::nullopt;
    }
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) {
        if (missing) missing->clear();
        return std::nullopt;
      }
      c = (c << 6) | (next & 0x3F);
    }
    // Control characters are settled before the code page is asked, matching the constructor's
    // table.
    if (c < 0x20 || c == 0x7F) {
      out += static_cast<char>(c);
    } else if (c < 0x80 && codepage::toUnicode(page_, static_cast<std::uint8_t>(c)) == c) {
      out += static_cast<char>(c);
    } else if (const std::optional<std::uint8_t> b = codepage::fromUnicode(page_, c)) {
      out += static_cast<char>(*b);
    } else {
      if (missing) *missing = std::string(text.substr(i, length));
      return std::nullopt;
    }
    i += length;
  }
  return out;
}

}  // namespace kuvo::tools
