// Numbers as text: the fixed-width, right-aligned decimal form of numeric
// fields and of STR(), and reading such text back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kuvo::table {

// `value` in exactly `width` characters with `decimals` digits after the
// point, rounded half away from zero, right-aligned with blanks, "-" right
// before the first digit, a leading "0" for |value| < 1, never "-0".
// nullopt when the integer part does not fit.
std::optional<std::string> formatNumber(double value, int width, int decimals);

// STR(): like formatNumber, but asterisks when it does not fit; with
// width <= decimals + 1 the decimals shrink to width - 2 (at least 0).
std::string strOf(double value, int width, int decimals);

// Leading blanks skipped, optional sign, digits, point, digits; stops at
// the first other character ("*" of an overflowed field is skipped).
// Blank or unreadable text reads as 0.
double parseNumber(std::string_view text);

}  // namespace kuvo::table
