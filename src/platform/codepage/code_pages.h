// The code pages of the text a screen cell or a typed key may belong to.
// The program's own texts, frames and separators are code page 437; a
// table's text is in the table's code page. A cell keeps the code page of
// its byte, so that each shows its own glyph side by side.
#pragma once

#include <cstdint>
#include <optional>

namespace kuvo::codepage {

// A code page as a cell holds it: 0 is 437, the others index the tables.
using CodePage = std::uint8_t;
constexpr CodePage kCodePage437 = 0;

// The code page with this number (437, 850, 1252, ...), if it is known.
std::optional<CodePage> codePageNumbered(int number);
int codePageNumber(CodePage page);

char32_t toUnicode(CodePage page, std::uint8_t byte);
std::optional<std::uint8_t> fromUnicode(CodePage page, char32_t cp);

// The capital of a letter within the code page (the byte itself when the
// code page has no capital for it). Code page 437 keeps its classic rules.
std::uint8_t upperInCodePage(CodePage page, std::uint8_t byte);

}  // namespace kuvo::codepage
