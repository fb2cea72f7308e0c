/*
 * Builds the owner line from the maker's texts, the current year and the version. The year comes
 * from the console's clock, so the line's length depends on the date.
 */
#include "screens/banner.h"

#include <cstdio>

#include "platform/codepage/cp437.h"
#include "screens/maker_texts.h"

namespace kuvo {

std::string yearRange(Env& env) {
  int year = env.con.clock().today().year;
  if (year <= maker::kFirstYear) return {};
  char buf[16];
  // The remainder keeps the year within four digits.
  std::snprintf(buf, sizeof buf, " - %4d", year % 10000);
  return buf;
}

std::string Blisernum(Env& env) {
  using codepage::cp437::fromUtf8;
  return fromUtf8(maker::kNoticePrefix) + yearRange(env) + fromUtf8(maker::kOwnerName) +
         fromUtf8(maker::kProductTag) + env.set.cVersion;
}

}  // namespace kuvo
