/*
 * Runs Skipper over small tables from a case list, checking both the count it returns and the
 * record the table is left on. Each case builds its own fixture, so no position carries over to
 * the next.
 */
#include "browse/skipper.h"

#include <gtest/gtest.h>

#include "support/browse_fixture.h"

namespace kuvo {
namespace {

using testing::BrowseFixture;

std::vector<BrowseFixture::Row> rows(int n) {
  std::vector<BrowseFixture::Row> out;
  for (int i = 0; i < n; ++i) out.push_back({"R" + std::to_string(i + 1), 0, 0});
  return out;
}

TEST(Skipper, Cases) {
  struct Case {
    const char* name;
    int records;
    std::uint32_t start;  // 0: the end position
    bool pastEnd;
    long wanted;
    long moved;
    std::uint32_t endsOn;  // record number afterwards (count + 1: the end position)
  } cases[] = {
      {"empty table, forward", 0, 0, true, 5, 0, 1},
      {"empty table, back", 0, 0, false, -3, 0, 1},
      {"zero on a record", 5, 3, false, 0, 0, 3},
      {"last record, flag off", 5, 5, false, 1, 0, 5},
      {"last record, flag on", 5, 5, true, 1, 1, 6},
      {"at the end position", 5, 0, true, 1, 0, 6},
      {"first record, back", 5, 1, false, -1, 0, 1},
      {"+5 with 3 left, flag off", 6, 3, false, 5, 3, 6},
      {"+5 with 3 left, flag on", 6, 3, true, 5, 4, 7},
      {"-5 with 2 before", 6, 3, false, -5, -2, 1},
      {"back from the end position", 5, 0, true, -2, -2, 4},
  };
  for (const auto& c : cases) {
    BrowseFixture f(rows(c.records));
    f.build();
    setPastEndAllowed(*f.b, c.pastEnd);
    if (c.start == 0) {
      // Stepping once past the last record reaches the end position: record number 6 in a table of
      // 5.
      f.t->goBottom();
      f.t->skip(1);
    } else {
      f.t->goTo(c.start);
    }
    // Skipper moves the table itself, so recno() is read after it. From record 3 of 6, a wanted 5
    // moves 3 to record 6, or 4 to position 7 with the flag on.
    EXPECT_EQ(Skipper(*f.ctx, c.wanted, *f.b), c.moved) << c.name;
    EXPECT_EQ(f.t->recno(), c.endsOn) << c.name;
  }
}

}  // namespace
}  // namespace kuvo
