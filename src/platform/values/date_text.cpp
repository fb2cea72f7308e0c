#include "platform/values/date_text.h"

#include "platform/values/dates.h"

namespace kuvo::table {
namespace {

// One part: its digits, blanks around them ignored; -1 when it holds no
// number or its digits stand apart.
int readPart(std::string_view part, int& digits) {
  int value = 0;
  digits = 0;
  bool ended = false;  // a blank after a digit ends the number
  for (char c : part) {
    if (c == ' ') {
      ended = digits > 0;
      continue;
    }
    if (c < '0' || c > '9' || ended || digits >= 6) return -1;
    value = value * 10 + (c - '0');
    ++digits;
  }
  return digits ? value : -1;
}

}  // namespace

std::optional<DateParts> readDateText(std::string_view text) {
  const auto first = text.find('-');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = text.find('-', first + 1);
  if (second == std::string_view::npos || text.find('-', second + 1) != std::string_view::npos) return std::nullopt;
  DateParts p;
  int digits = 0;
  p.day = readPart(text.substr(0, first), digits);
  p.month = readPart(text.substr(first + 1, second - first - 1), digits);
  p.year = readPart(text.substr(second + 1), p.yearDigits);
  if (p.day < 0 || p.month < 0 || p.year < 0) return std::nullopt;
  return p;
}

int yearNear(int twoDigits, int nearYear) {
  const int first = nearYear - 50;
  int year = first - ((first % 100) + 100) % 100 + twoDigits;  // the century of `first`
  if (year < first) year += 100;
  return year;
}

std::int32_t dateFromText(std::string_view text, int nearYear) {
  const std::optional<DateParts> p = readDateText(text);
  if (!p) return 0;
  const int year = p->yearDigits <= 2 ? yearNear(p->year, nearYear) : p->year;
  return makeDate(year, p->month, p->day);
}

}  // namespace kuvo::table
