// Dates as yyyymmdd integers (0 is the empty date): the calendar, and the
// dd-mm-yy text the program shows them in.
#pragma once

#include <cstdint>
#include <string>

namespace kuvo::table {

bool isValidDate(int year, int month, int day);
// A date as "dd-mm-yy" (the empty date: "  -  -  "), as the program shows
// and reads dates.
std::string dateText(std::int32_t yyyymmdd);
std::int32_t makeDate(int year, int month, int day);  // 0 when invalid
std::int64_t dateToDays(std::int32_t yyyymmdd);        // days since 1970-01-01
std::int32_t daysToDate(std::int64_t days);

}  // namespace kuvo::table
