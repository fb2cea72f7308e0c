#include "browse/field_edit.h"

#include <gtest/gtest.h>

#include "platform/console/key_codes.h"
#include "platform/table/errors.h"
#include "support/browse_fixture.h"

namespace kuvo {
namespace {

namespace keys = console::keys;
using testing::BrowseFixture;

std::vector<BrowseFixture::Row> three() { return {{"A", 1, 0}, {"B", 2, 0}, {"C", 3, 0}}; }

TEST(DoGet, AppendsOnTheEmptyRowAndKeepsTheBlankRecordOnEsc) {
  BrowseFixture f(three());
  f.build();
  ForceStable(*f.b);
  f.b->colPos(2);
  setPastEndAllowed(*f.b, true);
  f.b->goBottom();
  ForceStable(*f.b);
  f.b->down();  // onto the empty row
  ForceStable(*f.b);
  ASSERT_EQ(f.t->recno(), 4u);
  f.term.keyboard.type(keys::kEsc);
  DoGet(*f.ctx, *f.b);
  EXPECT_EQ(f.t->recordCount(), 4u);
  EXPECT_FALSE(pastEndAllowed(*f.b));
  EXPECT_EQ(f.term.con.cursorShape(), 0);
  EXPECT_TRUE(f.reader.keyHandlers.empty());  // Ins is unbound again
}

TEST(DoGet, InsTogglesTheModeAndTheCursorAndArrowsAreReissued) {
  BrowseFixture f(three());
  f.build();
  f.b->colPos(2);
  ForceStable(*f.b);
  struct Peek : console::Keyboard {
    console::Console* con = nullptr;
    std::vector<int> shapes;
    std::vector<int> script{keys::kIns, 'Z', keys::kIns, keys::kDown};
    std::size_t next = 0;
    int read(double) override {
      shapes.push_back(con->cursorShape());
      return next < script.size() ? script[next++] : keys::kEsc;
    }
  } peek;
  console::Console con(25, 80, f.term.display, peek, f.term.clock);
  peek.con = &con;
  Env env{con, f.term.settings};
  Context ctx{env, *f.t, f.reader};
  auto b = StockBrowseNew(ctx, 2, 5, 21, 73);
  grid::Browse* bp = b.get();
  b->skipBlock([&ctx, bp](long n) { return Skipper(ctx, n, *bp); });
  setPastEndAllowed(*b, false);
  b->colPos(1);  // NAME: this grid has no record-number column
  ForceStable(*b);
  DoGet(ctx, *b);
  EXPECT_EQ(peek.shapes, (std::vector<int>{1, 2, 2, 1}));
  f.t->skip(0);
  EXPECT_EQ(f.t->recno(), 1u);
  EXPECT_EQ(f.t->fieldValue(1).asText().substr(0, 2), "ZA") << f.t->fieldValue(1).asText();  // stored in insert mode
  EXPECT_EQ(con.keyWait(), keys::kDown);  // Down ended the edit and comes back to the browse
}

TEST(DoGet, ReadOnlyTableRefusesTheAppendWithATone) {
  BrowseFixture f(three());
  f.t->close();
  std::string bytes = testing::readFile(f.path);
  bytes[0] = 0x04;  // a dialect this program only reads
  testing::writeFile(f.path, bytes);
  f.t = table::Table::open(f.path);
  f.ctx = std::make_unique<Context>(Context{f.term.env, *f.t, f.reader});
  f.build();
  f.b->colPos(2);
  setPastEndAllowed(*f.b, true);
  f.b->goBottom();
  f.b->down();
  ForceStable(*f.b);
  f.term.display.clearTones();
  DoGet(*f.ctx, *f.b);
  EXPECT_EQ(f.t->recordCount(), 3u);
  EXPECT_EQ(f.term.display.tones().size(), 1u);
}

}  // namespace
}  // namespace kuvo
