/*
 * Converts numbers to fixed-width decimal text and back. formatNumber rounds a scaled whole number
 * and places the point in its digit string afterwards; strOf builds on it and turns a refusal into
 * asterisks.
 */
#include "platform/table/number_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kuvo::table {

std::optional<std::string> formatNumber(double value, int width, int decimals) {
  if (width <= 0) return std::nullopt;
  if (decimals < 0) decimals = 0;
  if (!std::isfinite(value)) return std::nullopt;
  const double scale = std::pow(10.0, decimals);
  // 1.005 with 2 decimals scales to just under 100.5; the tolerance below lifts it to 101, which
  // becomes "1.01".
  double scaled = std::fabs(value) * scale;
  double whole = std::floor(scaled);
  // Half away from zero, forgiving the binary error of values such as 1.005.
  if (scaled - whole >= 0.5 - 1e-12 * std::max(1.0, scaled)) whole += 1.0;
  if (whole >= 1e18) return std::nullopt;
  // Tested after rounding, so -0.001 with 2 decimals gives "0.00" without a sign.
  bool negative = value < 0 && whole > 0;
  char digits[64];
  std::snprintf(digits, sizeof digits, "%.0f", whole);
  std::string d(digits);
  // Pads until one digit stands before the point: 0.05 with 2 decimals has the digits "5", which
  // become "005" and then "0.05".
  if (static_cast<int>(d.size()) <= decimals) d.insert(0, static_cast<std::size_t>(decimals - d.size() + 1), '0');
  std::string text = decimals > 0 ? d.substr(0, d.size() - decimals) + "." + d.substr(d.size() - decimals) : d;
  if (negative) text.insert(0, "-");
  if (static_cast<int>(text.size()) > width) return std::nullopt;
  return std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
}

std::string strOf(double value, int width, int decimals) {
  // Width 3 with 2 decimals leaves 1 decimal, so 1.26 prints as "1.3".
  if (decimals > 0 && width <= decimals + 1) decimals = std::max(width - 2, 0);
  auto text = formatNumber(value, width, decimals);
  return text ? *text : std::string(static_cast<std::size_t>(std::max(width, 0)), '*');
}

double parseNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '*')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  double value = 0.0;
  bool any = false;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = value * 10.0 + (text[i] - '0');
    ++i;
    any = true;
  }
  if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
    ++i;
    std::string frac;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      frac += text[i];
      ++i;
      any = true;
    }
    // Exact decimal reading: parse "int.frac" through strtod for the last bit.
    if (!frac.empty()) {
      char buf[96];
      std::snprintf(buf, sizeof buf, "%.0f.%s", value, frac.substr(0, 40).c_str());
      value = std::strtod(buf, nullptr);
    }
  }
  // A sign or a point without any digit reads as 0.
  if (!any) return 0.0;
  return negative ? -value : value;
}

}  // namespace kuvo::table
