/*
 * Checks, packs and shows yyyymmdd dates, and converts them to and from a count of days since
 * 1970-01-01. Moving a date by some days means going to the count and back, since the packed form
 * has gaps between months. Both conversions use years that start in March.
 */
#include "platform/values/dates.h"

#include <cstdio>

namespace kuvo::table {

bool isValidDate(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int max = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  return day <= max;
}

std::int32_t makeDate(int year, int month, int day) {
  return isValidDate(year, month, day) ? year * 10000 + month * 100 + day : 0;
}

// Howard Hinnant's days-from-civil algorithm.
std::int64_t dateToDays(std::int32_t ymd) {
  std::int64_t y = ymd / 10000, m = (ymd / 100) % 100, d = ymd % 100;
  // January and February belong to the preceding March-based year, which puts the leap day last,
  // where it shifts no other month.
  y -= m <= 2;
  std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  std::int64_t yoe = y - era * 400;
  // Days before the month, with March as 0: April gives (153 * 1 + 2) / 5 = 31.
  std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::int32_t daysToDate(std::int64_t z) {
  z += 719468;
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  std::int64_t doe = z - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t y = yoe + era * 400;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  std::int64_t m = mp + (mp < 10 ? 3 : -9);
  y += m <= 2;
  // Years outside 1 to 9999 become the empty date, the same range isValidDate accepts.
  if (y < 1 || y > 9999) return 0;
  return static_cast<std::int32_t>(y * 10000 + m * 100 + d);
}

std::string dateText(std::int32_t d) {
  if (d == 0) return "  -  -  ";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%02d", d % 100, (d / 100) % 100, (d / 10000) % 100);
  return buf;
}

}  // namespace kuvo::table
