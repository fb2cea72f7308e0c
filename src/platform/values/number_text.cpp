/*
 * Turns numbers into fixed-width text and such text back into numbers. The formatting overloads
 * converge on the Decimal one: a double is wrapped in a Value first, and a Value passes on its
 * exact decimal or, failing that, one parsed from printed digits. What does not fit travels up as
 * nullopt, which strOf and fieldNumberText turn into asterisks.
 */
#include "platform/values/number_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kuvo::table {

std::optional<std::string> formatNumber(const Decimal& value, int width, int decimals) {
  return value.format(width, std::max(decimals, 0));
}

std::optional<std::string> formatNumber(const Value& number, int width, int decimals) {
  if (number.exactNumber()) return formatNumber(*number.exactNumber(), width, decimals);
  // A double with no exact decimal of 38 digits (5e-324, 1e300): rounded
  // to the decimals first, which leaves few digits when it is small.
  const double d = number.asNumber();
  // Beyond this bound the whole part alone passes 38 digits, so Decimal::parse could not take the
  // printed text.
  if (!std::isfinite(d) || std::fabs(d) >= 1e38) return std::nullopt;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", std::clamp(decimals, 0, 30), d);
  const std::optional<Decimal> rounded = Decimal::parse(buf);
  if (!rounded) return std::nullopt;
  return formatNumber(*rounded, width, decimals);
}

std::optional<std::string> formatNumber(double value, int width, int decimals) {
  return formatNumber(Value::number(value), width, decimals);
}

std::string strOf(const Value& number, int width, int decimals) {
  // Leaves room for "0." before the decimals: width 5 with 5 decimals becomes 3, as in "0.123".
  if (decimals > 0 && width <= decimals + 1) decimals = std::max(width - 2, 0);
  auto text = formatNumber(number, width, decimals);
  return text ? *text : std::string(static_cast<std::size_t>(std::max(width, 0)), '*');
}

std::string strOf(double value, int width, int decimals) { return strOf(Value::number(value), width, decimals); }

std::string fieldNumberText(const Value& number, int width, int decimals) {
  if (auto text = formatNumber(number, width, decimals)) return *text;
  // 1234 in a field of width 5 with 2 decimals would need "1234.00"; at its own scale 0 it fits as
  // " 1234".
  if (const auto& exact = number.exactNumber(); exact && exact->scale() < decimals)
    if (auto text = formatNumber(*exact, width, exact->scale())) return *text;
  return std::string(static_cast<std::size_t>(std::max(width, 0)), '*');
}

Decimal parseNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '*')) ++i;
  const std::size_t start = i;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  // A comma counts as the decimal mark too and is rewritten, since Decimal::parse knows just the
  // point: "12,5" becomes "12.5".
  if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
    std::string number(text.substr(start, i - start));
    number += '.';
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') number += text[i++];
    if (auto d = Decimal::parse(number)) return *d;
    return Decimal::ofDouble(std::strtod(number.c_str(), nullptr)).value_or(Decimal());
  }
  const std::string_view number = text.substr(start, i - start);
  if (auto d = Decimal::parse(number)) return *d;
  // Blank text, a lone sign or a field full of asterisks ends here as zero.
  if (number.find_first_of("0123456789") == std::string_view::npos) return Decimal();
  return Decimal::ofDouble(std::strtod(std::string(number).c_str(), nullptr)).value_or(Decimal());
}

}  // namespace kuvo::table
