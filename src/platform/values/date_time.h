// Date-times of Visual FoxPro T fields: a Julian day number (0: empty) and
// milliseconds since midnight, shown and typed as "dd-mm-yy hh:mm:ss"
// (rounded to the nearest second by nearestSecond) and written by the tools exactly, as
// "YYYY-MM-DDThh:mm:ss" plus ".mmm" when there are milliseconds. The
// shown second is always the exact value rounded, so the two never
// disagree on it. The year of typed text is chosen as for dates
// (date_text.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kuvo::table {

struct DateTime {
  std::int32_t date = 0;     // yyyymmdd; 0: empty
  std::int64_t millis = 0;   // since midnight
};

constexpr std::int64_t kJulianDayOf1970 = 2440588;
constexpr std::int64_t kMillisPerDay = 86400000;

// The stored day number and milliseconds as a date-time; an empty one for
// day 0, a day no calendar date has, or a time past midnight.
DateTime dateTimeOfJulian(std::uint32_t julianDay, std::uint32_t millis);
std::uint32_t julianOf(std::int32_t yyyymmdd);

// `value` rounded to the nearest whole second, half a second up; past
// 23:59:59.500 that is midnight of the next day. The empty one stays empty.
DateTime nearestSecond(const DateTime& value);

// "dd-mm-yy hh:mm:ss" of nearestSecond(value); the empty date-time as
// "  -  -     :  :  ".
std::string dateTimeText(const DateTime& value);

// "YYYY-MM-DDThh:mm:ss", and ".mmm" after it when the milliseconds are
// not zero: the exact value, as the tools export and import it. "" for the
// empty date-time.
std::string dateTimeExportText(const DateTime& value);
constexpr std::size_t kDateTimeTextWidth = 17;

// The date-time `text` names (dd-mm-yy, then hh:mm:ss with blanks read
// as 0, or no time at all), the year of two digits taken near `nearYear`.
// Blank text: the empty date-time. nullopt when it names none.
std::optional<DateTime> dateTimeFromText(std::string_view text, int nearYear);

// "YYYYMMDDhhmmssmmm", sorting as the date-times do; 17 blanks for the
// empty one, before every other.
std::string dateTimeKey(const DateTime& value);
constexpr std::size_t kDateTimeKeyWidth = 17;

}  // namespace kuvo::table
