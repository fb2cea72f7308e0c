// The one reading of dd-mm-yy text, and the centuries its three users
// give a two-digit year.
#include "platform/values/date_text.h"

#include <gtest/gtest.h>

namespace kuvo::table {
namespace {

TEST(DateText, ReadsPartsWithBlanksBesideTheirDigits) {
  struct Case {
    const char* text;
    int date;  // near 2026
  } cases[] = {
      {"01-05-98", 19980501}, {"1 -05-98", 19980501}, {" 1-05-98", 19980501}, {"1 -5 -98", 19980501},
      {"31-12-26", 20261231}, {"15-06-7 ", 20070615}, {"29-02-2000", 20000229}, {"1-1-1999", 19990101},
      // no date: an empty part, digits apart, a day that does not exist, other characters
      {"  -05-98", 0},        {"1 -  -98", 0},        {"31-02-98", 0},        {"  -  -  ", 0},
      {"1 1-05-9", 0},        {"", 0},                {"01/05/98", 0},        {"01-05-98-1", 0},
      {"0a-05-98", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(dateFromText(c.text, 2026), c.date) << '"' << c.text << '"';
}

TEST(DateText, ATwoDigitYearTakesTheCenturyNearItsReader) {
  struct Case {
    int twoDigits, nearYear, year;
  } cases[] = {
      {50, 1950, 1950}, {50, 2026, 2050}, {99, 2001, 1999}, {1, 1999, 2001}, {76, 2026, 1976},
      {75, 2026, 2075}, {0, kClassicCenturyMiddle, 1900}, {99, kClassicCenturyMiddle, 1999},
  };
  for (const auto& c : cases) EXPECT_EQ(yearNear(c.twoDigits, c.nearYear), c.year) << c.twoDigits << " near " << c.nearYear;
}

}  // namespace
}  // namespace kuvo::table
