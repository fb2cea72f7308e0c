// The browse loop: keys typed ahead of the display move and edit as they
// do when typed one by one on a finished screen (the screen itself is left
// unfinished when an Esc typed ahead ends the browse).
#include <gtest/gtest.h>

#include "browse/my_browse.h"
#include "platform/console/key_codes.h"
#include "support/browse_fixture.h"

namespace kuvo {
namespace {

namespace keys = console::keys;

struct Outcome {
  std::uint32_t recno;
  std::string records;
  bool allKeysRead;
};

// Runs a browse over 40 records on `keys` then Esc, each key arriving
// after `idle` seconds (0: all of them waiting from the start).
Outcome browse(const std::vector<int>& typed, double idle) {
  std::vector<testing::BrowseFixture::Row> rows;
  for (int i = 0; i < 40; ++i) rows.push_back({"P" + std::to_string(i + 1), i * 1.0, 20000101 + i % 28});
  testing::BrowseFixture f(rows);
  for (int key : typed) f.term.keyboard.type(key, idle);
  f.term.keyboard.type(keys::kEsc, idle);
  f.term.keyboard.setFallback(keys::kEsc);
  MyBrowse(*f.ctx, 2, 5, 21, 73);
  return {f.t->recno(), testing::canonicalDump(*f.t), f.term.keyboard.exhausted()};
}

TEST(MyBrowse, KeysTypedAheadActAsKeysTypedSlowly) {
  const std::vector<std::vector<int>> cases = {
      {keys::kDown},
      {keys::kDown, keys::kDown, keys::kDown, keys::kDown, keys::kDown},
      {keys::kDown, keys::kDown, keys::kDown, keys::kUp, keys::kRight, keys::kRight},
      {keys::kPgDn, keys::kDown, keys::kDown, keys::kPgUp, keys::kDown},
      {keys::kCtrlRight, keys::kDown, keys::kCtrlLeft, keys::kDown, keys::kTab, keys::kDown},
      {keys::kCtrlPgDn, keys::kCtrlPgUp, keys::kEnd, keys::kHome},
      {keys::kCtrlLeft, keys::kDown, keys::kCtrlRight, keys::kDown, keys::kCtrlLeft, keys::kDown},
      {keys::kHome, keys::kDown, keys::kEnd, keys::kDown},
      // Edits typed ahead: the reader takes its keys, the browse the rest.
      {keys::kEnter, 'A', keys::kEnter, keys::kDown, keys::kDown},
      {keys::kDown, keys::kEnter, 'B', 'C', keys::kEnter, keys::kDown, keys::kTab, keys::kDown, keys::kDown},
      {keys::kRight, keys::kEnter, '7', keys::kEnter, keys::kDown, keys::kDown},
      {keys::kEnter, 'A', keys::kDown, keys::kDown, keys::kDown},  // the edit ends by an arrow
      {keys::kRight, keys::kEnter, '5', keys::kUp, keys::kDown, keys::kDown, keys::kDown},
  };
  for (const auto& typed : cases) {
    const Outcome slowly = browse(typed, 1.0);
    const Outcome ahead = browse(typed, 0.0);
    EXPECT_TRUE(slowly.allKeysRead);
    EXPECT_TRUE(ahead.allKeysRead) << "the browse ended before its Esc";
    EXPECT_EQ(ahead.recno, slowly.recno) << typed.size() << " keys typed ahead";
    EXPECT_EQ(ahead.records, slowly.records) << typed.size() << " keys typed ahead";
  }
}

// A keyboard for timing: Esc arrives at the n-th poll made after the
// script of waited-for keys has run out; every wait after that gets Down
// (at most 50, then Esc) and is counted.
class EscAtPoll final : public console::Keyboard {
 public:
  EscAtPoll(std::vector<int> waited, int atPoll) : waited_(std::move(waited)), atPoll_(atPoll) {}
  int read(double timeoutSeconds) override {
    if (timeoutSeconds <= 0) {
      if (next_ < waited_.size() || delivered_) return 0;
      if (++polls_ != atPoll_) return 0;
      delivered_ = true;
      return keys::kEsc;
    }
    if (next_ < waited_.size()) return waited_[next_++];
    if (delivered_) ++waitsAfterEsc_;
    return ++waits_ > 50 ? keys::kEsc : keys::kDown;
  }
  bool delivered() const { return delivered_; }
  int waitsAfterEsc() const { return waitsAfterEsc_; }

 private:
  std::vector<int> waited_;
  std::size_t next_ = 0;
  int atPoll_, polls_ = 0, waits_ = 0, waitsAfterEsc_ = 0;
  bool delivered_ = false;
};

TEST(MyBrowse, AKeyReadInTheStepThatCompletesTheDisplayIsKept) {
  // Esc typed at each poll of a redraw in turn, including the one in the
  // step that completes the display: the browse ends there, with no wait
  // for another key. Once at the first display; once after Page Down to
  // the last record, where the completed display first takes the step onto
  // the empty row behind it.
  struct Case {
    std::uint32_t start;
    std::vector<int> waited;
  };
  std::vector<testing::BrowseFixture::Row> rows;
  for (int i = 0; i < 40; ++i) rows.push_back({"P" + std::to_string(i + 1), i * 1.0, 20000101 + i % 28});
  const testing::BrowseFixture made(rows);  // the browse ends with Esc: the table stays as made
  for (const Case& c : {Case{1, {}}, Case{35, {keys::kPgDn}}}) {
    int delivered = 0;
    for (int poll = 1; poll < 200; ++poll) {
      auto opened = testing::BrowseFixture::openExisting(made.path);
      testing::BrowseFixture& f = *opened;
      f.t->goTo(c.start);
      EscAtPoll keyboard(c.waited, poll);
      console::Console con(25, 80, f.term.display, keyboard, f.term.clock);
      Env env{con, f.term.settings};
      Context ctx{env, *f.t, f.reader};
      MyBrowse(ctx, 2, 5, 21, 73);
      if (!keyboard.delivered()) break;  // past the last poll of the redraw
      ++delivered;
      EXPECT_EQ(keyboard.waitsAfterEsc(), 0) << "Esc at poll " << poll << " from record " << c.start;
    }
    EXPECT_GT(delivered, 1);
  }
}

}  // namespace
}  // namespace kuvo
