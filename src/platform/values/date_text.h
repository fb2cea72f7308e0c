// Dates written as dd-mm-yy: the one reading of such text. The field
// editor, the search prompt and CTOD() all read dates through it, and
// differ only in the century they give a two-digit year, on purpose:
//   - the field editor: the century nearest the year of the date being
//     edited (this year for an empty date), so that retyping a day of 1950
//     keeps 1950;
//   - the search prompt: the century nearest this year;
//   - CTOD() in index keys: the 1900s, the classic default, so that keys
//     other programs built compare equal.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kuvo::table {

struct DateParts {
  int day = 0;
  int month = 0;
  int year = 0;
  int yearDigits = 0;  // 1 or 2: a year of the century still to be chosen
};

// Three numbers separated by "-", each made of digits with blanks beside
// them ("1 ", " 1" and "01" all read 1). nullopt when a part holds no
// number, digits stand apart, or anything else is there.
std::optional<DateParts> readDateText(std::string_view text);

// The year ending in `twoDigits` nearest to `nearYear`: within
// [nearYear - 50, nearYear + 49].
int yearNear(int twoDigits, int nearYear);

// The date `text` names, a year of one or two digits taken near
// `nearYear`; 0 when the text names no date that exists.
std::int32_t dateFromText(std::string_view text, int nearYear);

// The years the three readers above take a two-digit year near.
constexpr int kClassicCenturyMiddle = 1950;  // CTOD(): 1900-1999

}  // namespace kuvo::table
