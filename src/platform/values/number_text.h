// Numbers as text: the fixed-width, right-aligned decimal form of numeric
// fields and of STR(), and reading such text back. Exact: digits go
// through decimals, never through binary floating point.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/values/decimal.h"
#include "platform/values/value.h"

namespace kuvo::table {

// `value` in exactly `width` characters with `decimals` digits after the
// point, rounded half away from zero, right-aligned with blanks, "-" right
// before the first digit, a leading "0" for |value| < 1, never "-0".
// nullopt when the integer part does not fit.
std::optional<std::string> formatNumber(const Decimal& value, int width, int decimals);
// A number value: its exact decimal (nullopt when it has none).
std::optional<std::string> formatNumber(const Value& number, int width, int decimals);
std::optional<std::string> formatNumber(double value, int width, int decimals);

// STR(): like formatNumber, but asterisks when it does not fit; with
// width <= decimals + 1 the decimals shrink to width - 2 (at least 0).
std::string strOf(const Value& number, int width, int decimals);
std::string strOf(double value, int width, int decimals);

// A number as a numeric field of `width` and `decimals` shows it: at the
// field's decimals when that fits, else with the decimals the value was
// written with (another program may have stored more whole digits than
// the field's decimals leave room for), else asterisks.
std::string fieldNumberText(const Value& number, int width, int decimals);

// Leading blanks skipped, optional sign, digits, point, digits; stops at
// the first other character ("*" of an overflowed field is skipped).
// Blank or unreadable text reads as 0.
Decimal parseNumber(std::string_view text);

}  // namespace kuvo::table
