// The search prompt: how a typed date reads, and the ALT keys that open no
// prompt.
#include "browse/search.h"

#include <gtest/gtest.h>

#include "browse/apply_key.h"
#include "platform/console/key_codes.h"
#include "support/browse_fixture.h"

namespace kuvo {
namespace {

namespace keys = console::keys;

TEST(SearchDate, ReadsPartsWithABlankBesideADigit) {
  struct Case {
    const char* text;
    int date;
  } cases[] = {
      {"01-05-98", 19980501}, {"1 -05-98", 19980501}, {" 1-05-98", 19980501}, {"1 -5 -98", 19980501},
      {"31-12-26", 20261231}, {"15-06-7 ", 20070615},
      // no date: an empty part, digits apart, a day that does not exist
      {"  -05-98", 0},        {"1 -  -98", 0},        {"31-02-98", 0},        {"  -  -  ", 0},
      {"1 1-05-9", 0},        {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(searchDate(c.text, 2026).asDate(), c.date) << '"' << c.text << '"';
}

TEST(SearchPrompt, AltDigitOnADateColumnSearchesTheFirstOfThisMonth) {
  // The clock says 16 December 2026; ALT+1 and Enter search 1-12-26.
  testing::BrowseFixture f({{"A", 1, 20261130}, {"B", 2, 20261201}, {"C", 3, 20261202}});
  f.build();
  f.b->colPos(4);  // BORN, after the record-number column
  ForceStable(*f.b);
  f.term.keyboard.type(keys::kEnter);
  ApplyKey(*f.ctx, *f.b, keys::altDigit(1));
  EXPECT_EQ(f.t->recno(), 2u);
  EXPECT_TRUE(f.term.display.tones().empty());
}

TEST(SearchPrompt, AltWithPunctuationIsRefusedWithTheDispatchersBeep) {
  testing::BrowseFixture f({{"A", 1, 0}, {"B", 2, 0}});
  f.build();
  f.b->colPos(2);
  ForceStable(*f.b);
  const std::string before = f.row(4);
  for (int key : {keys::kAltMinus, keys::kAltEquals, keys::kAltBase + 26, keys::kAltBase + 40, keys::kAltBase + 52}) {
    f.term.display.clearTones();
    ApplyKey(*f.ctx, *f.b, key);
    ForceStable(*f.b);
    EXPECT_EQ(f.term.display.tones().size(), 1u) << key;
    EXPECT_EQ(f.t->recno(), 1u);
    EXPECT_EQ(f.row(4), before);
  }
}

}  // namespace
}  // namespace kuvo
