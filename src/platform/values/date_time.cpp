/*
 * Converts date-times between the stored Julian day with milliseconds, the shown and exported
 * texts, and a sortable key, all by way of DateTime. Calendar arithmetic goes through the day
 * counts of dates.h, and typed dates through dateFromText. A date of 0 marks the empty value,
 * which the formatting functions answer before they do any arithmetic.
 */
#include "platform/values/date_time.h"

#include <cstdio>

#include "platform/values/date_text.h"
#include "platform/values/dates.h"

namespace kuvo::table {

DateTime dateTimeOfJulian(std::uint32_t julianDay, std::uint32_t millis) {
  if (julianDay == 0 || millis >= kMillisPerDay) return {};
  // daysToDate gives 0 for a day outside the years 1 to 9999, so such a day number also ends as
  // the empty date-time.
  const std::int32_t date = daysToDate(static_cast<std::int64_t>(julianDay) - kJulianDayOf1970);
  if (date <= 0) return {};
  return {date, millis};
}

std::uint32_t julianOf(std::int32_t yyyymmdd) {
  if (yyyymmdd == 0) return 0;
  return static_cast<std::uint32_t>(dateToDays(yyyymmdd) + kJulianDayOf1970);
}

DateTime nearestSecond(const DateTime& value) {
  if (value.date == 0) return value;
  // Integer division drops the remainder: 1499 gives 1999 / 1000 * 1000 = 1000, and 1500 gives
  // 2000. From 86399500 on the result is 86400000, so the carry below goes through the day count,
  // which also crosses month and year ends.
  DateTime out{value.date, (value.millis + 500) / 1000 * 1000};
  if (out.millis >= kMillisPerDay) {
    out.date = daysToDate(dateToDays(value.date) + 1);
    out.millis -= kMillisPerDay;
  }
  return out;
}

std::string dateTimeText(const DateTime& exact) {
  if (exact.date == 0) return "  -  -     :  :  ";
  const DateTime value = nearestSecond(exact);
  const std::int64_t seconds = value.millis / 1000;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s %02d:%02d:%02d", dateText(value.date).c_str(), static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return buf;
}

std::string dateTimeExportText(const DateTime& value) {
  if (value.date == 0) return {};
  const std::int64_t seconds = value.millis / 1000;
  const int millis = static_cast<int>(value.millis % 1000);
  char buf[40];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", value.date / 10000, value.date / 100 % 100,
                        value.date % 100, static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                        static_cast<int>(seconds % 60));
  if (millis != 0) std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), ".%03d", millis);
  return buf;
}

std::optional<DateTime> dateTimeFromText(std::string_view text, int nearYear) {
  if (text.find_first_not_of(" -:") == std::string_view::npos) return DateTime{};
  // The date ends with the digits after its second "-".
  const auto first = text.find('-');
  const auto second = first == std::string_view::npos ? first : text.find('-', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  std::size_t end = second + 1;
  while (end < text.size() && text[end] == ' ') ++end;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  // readDateText refuses digits that stand apart, so in "5-3-24 10:30" the date part must stop
  // after 24. Blanks before the year were skipped first, so "5-3- 4 10:30" still finds its year.
  const std::string_view datePart = text.substr(0, end);
  const std::string_view timePart = text.substr(end);
  const std::int32_t date = dateFromText(datePart, nearYear);
  if (date == 0) return std::nullopt;
  int parts[3] = {0, 0, 0};
  int part = 0;
  int digits = 0;
  for (char c : timePart) {
    if (c == ' ') continue;
    if (c == ':') {
      // Refusing a third colon keeps `part` within the array. Parts not typed stay 0, so "10"
      // means 10:00:00.
      if (++part > 2) return std::nullopt;
      digits = 0;
      continue;
    }
    if (c < '0' || c > '9' || ++digits > 2) return std::nullopt;
    parts[part] = parts[part] * 10 + (c - '0');
  }
  if (parts[0] > 23 || parts[1] > 59 || parts[2] > 59) return std::nullopt;
  return DateTime{date, (parts[0] * 3600LL + parts[1] * 60LL + parts[2]) * 1000LL};
}

std::string dateTimeKey(const DateTime& value) {
  if (value.date == 0) return std::string(kDateTimeKeyWidth, ' ');
  const std::int64_t ms = value.millis;
  char buf[40];
  // Zero-padded fixed widths, largest unit first, make text order equal time order: 20240305 with
  // 37805250 ms gives "20240305103005250". A blank sorts before the digits, which puts the empty
  // key first.
  std::snprintf(buf, sizeof buf, "%08d%02d%02d%02d%03d", static_cast<int>(value.date), static_cast<int>(ms / 3600000),
                static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000));
  return buf;
}

}  // namespace kuvo::table
