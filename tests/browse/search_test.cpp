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
  for (int key : {keys::kAltMinus, keys::kAltEquals, keys::kAltBase + 26, keys::kAltBase + 40, keys::kAltBase + 52,
                  keys::kAltOther}) {
    f.term.display.clearTones();
    ApplyKey(*f.ctx, *f.b, key);
    ForceStable(*f.b);
    EXPECT_EQ(f.term.display.tones().size(), 1u) << key;
    EXPECT_EQ(f.t->recno(), 1u);
    EXPECT_EQ(f.row(4), before);
  }
}

// A search that finds nothing stands on the empty row behind the last
// record, from whatever row it started, and Enter there appends.
TEST(SearchPrompt, NoMatchStandsOnTheEmptyRowFromAnyRow) {
  for (int downs : {0, 1, 3}) {
    testing::BrowseFixture f({{"ANNA", 1, 0}, {"BERTA", 2, 0}, {"CARLA", 3, 0}, {"DORA", 4, 0}});
    f.build();
    f.b->colPos(2);
    ForceStable(*f.b);
    for (int i = 0; i < downs; ++i) {
      f.b->down();
      ForceStable(*f.b);
    }
    f.term.keyboard.type(keys::kEnter);
    ApplyKey(*f.ctx, *f.b, keys::kAltBase + keys::letterScanCode('Z'));
    ForceStable(*f.b);
    EXPECT_TRUE(f.t->eof()) << downs << " rows down";
    EXPECT_EQ(f.t->recno(), 5u);
    EXPECT_EQ(f.b->rowPos(), 1 + downs) << "the cursor keeps its row, on the empty row";
    EXPECT_EQ(f.currentCell(), std::string(10, ' '));
    // Enter there edits a new record, as on the empty row reached with Down.
    f.term.keyboard.typeText("EVA");
    f.term.keyboard.type(keys::kEnter);
    ApplyKey(*f.ctx, *f.b, keys::kEnter);
    EXPECT_EQ(f.t->recordCount(), 5u);
    f.t->goTo(5);
    EXPECT_EQ(f.t->rawField(1), "EVA       ");
  }
}

}  // namespace
}  // namespace kuvo
