// Date-times as shown and keyed: the one rounding to the nearest second
// (midnight and the year's end included), and the key that sorts by date
// and time.
#include "platform/values/date_time.h"

#include <gtest/gtest.h>

#include <string>

namespace kuvo::table {
namespace {

TEST(DateTime, ShownToTheNearestSecondHalfUp) {
  struct Case {
    DateTime value;
    const char* shown;
  } cases[] = {
      {{20000229, 45045000}, "29-02-00 12:30:45"},
      {{20000229, 45045499}, "29-02-00 12:30:45"},
      {{20000229, 45045500}, "29-02-00 12:30:46"},  // half a second: up
      {{20000229, 86399499}, "29-02-00 23:59:59"},
      {{20000229, 86399500}, "01-03-00 00:00:00"},  // past the day's last second: the next day
      {{19991231, 86399999}, "01-01-00 00:00:00"},  // and the next year
      {{}, "  -  -     :  :  "},
  };
  for (const Case& c : cases) EXPECT_EQ(dateTimeText(c.value), c.shown) << c.value.date << " " << c.value.millis;
  const DateTime next = nearestSecond({19991231, 86399999});
  EXPECT_EQ(next.date, 20000101);
  EXPECT_EQ(next.millis, 0);
}

TEST(DateTime, KeysSortAsTheDateTimesAndKeepTheirMilliseconds) {
  const DateTime ordered[] = {{}, {18991231, 0}, {19991231, 86399999}, {20000229, 0}, {20000229, 45044999},
                              {20000229, 45045000}, {20000229, 45045001}, {20000301, 1}};
  std::string previous;
  for (const DateTime& dt : ordered) {
    const std::string key = dateTimeKey(dt);
    EXPECT_EQ(key.size(), kDateTimeKeyWidth);
    if (!previous.empty()) {
      EXPECT_LT(previous, key) << key;
    }
    previous = key;
  }
  EXPECT_EQ(dateTimeKey({20000229, 45045001}), "20000229123045001");
  EXPECT_EQ(dateTimeKey({}), std::string(17, ' '));
}

}  // namespace
}  // namespace kuvo::table
