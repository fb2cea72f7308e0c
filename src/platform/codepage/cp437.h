// Code page 437: the one character set of the screen. Every cell holds one
// byte of it; all 256 bytes have a glyph (control bytes included), so a byte
// is always drawn and never acted on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kuvo::codepage::cp437 {

// The Unicode code point that shows byte `b`.
char32_t toUnicode(std::uint8_t b);

// The byte whose glyph is `cp`, if code page 437 has one.
std::optional<std::uint8_t> fromUnicode(char32_t cp);

// Converts UTF-8 text to code-page-437 bytes; characters without a glyph
// become '?'. Lets fixed texts be written readably in the sources.
std::string fromUtf8(std::string_view utf8);

// Converts code-page-437 bytes to UTF-8 (for terminals, pictures, messages).
std::string toUtf8(std::string_view bytes);

// Appends the UTF-8 form of one code point.
void appendUtf8(std::string& out, char32_t cp);

}  // namespace kuvo::codepage::cp437
