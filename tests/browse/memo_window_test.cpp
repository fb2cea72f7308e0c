// The memo window over the grid: the whole memo shown wrapped and scrolled,
// edited and stored with Ctrl+W under the record lock (read back by an
// independent reader), left with Esc with the files byte for byte as they
// were; its frame says which keys do what in both languages; what it
// covers comes back when it closes.
#include <gtest/gtest.h>

#include <sstream>

#include "browse/construction.h"
#include "browse/my_browse.h"
#include "platform/console/key_codes.h"
#include "platform/ntx/ntx_build.h"
#include "platform/ntx/ntx_order.h"
#include "support/browse_fixture.h"
#include "support/family_tables.h"

namespace kuvo {
namespace {

namespace keys = console::keys;
using testing::BrowseFixture;

// A table of one record whose memo holds `memo` ("" for none).
struct MemoScene {
  BrowseFixture f{{{"Anna", 1, 20000101}}, 25, true};
  explicit MemoScene(const std::string& memo, bool spanish = false) {
    f.t->goTo(1);
    f.t->storeField(4, table::Value::memo(memo));
    f.t->unlockRecord();
    if (spanish) f.term.settings.nLang = 1;
  }
  std::string screen() const {
    std::string all;
    for (int r = 0; r <= f.term.con.lastRow(); ++r) all += f.row(r) + "\n";
    return all;
  }
  // Opens the window on NOTE, types `keys`; `during` sees the screen as it
  // stood after the last of them (the window still open); Esc then ends
  // the browse.
  std::string run(const std::vector<int>& typed) {
    std::string during;
    f.term.keyboard.clear();
    for (int k : {keys::kRight, keys::kRight, keys::kRight, keys::kRight, keys::kEnter}) f.term.keyboard.type(k);
    for (int k : typed) f.term.keyboard.type(k);
    f.term.keyboard.type(keys::kEsc);
    f.term.keyboard.setFallback(keys::kEsc);
    f.term.display.onOutput = [&] {
      if (f.term.keyboard.pending() == 1) during = screen();  // all but the closing Esc read
    };
    MyBrowse(*f.ctx, 2, 5, 21, 73);
    f.term.display.onOutput = nullptr;
    return during;
  }
  std::string memo() {
    auto t = table::Table::open(f.path);
    t->goTo(1);
    return t->fieldValue(4).asText();
  }
  std::string independentMemo() {
    return testing::runPython(
        "import sys, dbfread\n"
        "r = list(dbfread.DBF(sys.argv[1], encoding='cp437'))[0]\n"
        "sys.stdout.write(repr(r['NOTE']))\n",
        f.path);
  }
};

std::vector<int> text(const std::string& s) { return {s.begin(), s.end()}; }
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(MemoWindow, ShowsTheWholeMemoWrappedAndScrolled) {
  std::string hundred;
  for (int i = 1; i <= 100; ++i) hundred += "line " + std::to_string(i) + (i < 100 ? "\r\n" : "");
  const std::string longLine = std::string(70, 'a') + " " + std::string(130, 'b');
  struct Case {
    const char* name;
    std::string memo;
    std::vector<int> keys;
    std::vector<std::string> seen;     // texts the window shows
    std::vector<std::string> notSeen;  // and ones it does not
  } cases[] = {
      {"no memo", "", {}, {"NOTE \xC2\xB7 registre 1"}, {"line"}},
      {"one line", "a single line", {}, {"a single line"}, {}},
      {"100 lines, first page", hundred, {}, {"line 1 ", "line 15", "\xE2\x86\x93"}, {"line 16"}},
      {"100 lines, PgDn twice", hundred, {keys::kPgDn, keys::kPgDn}, {"line 31", "\xE2\x86\x91"}, {"line 15 "}},
      {"100 lines, to the end", hundred, {keys::kCtrlPgDn}, {"line 100"}, {"line 85 "}},
      {"long lines wrap", longLine, {}, {std::string(59, 'b'), std::string(12, 'b') + " "}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoScene s(c.memo);
    const std::string before = testing::readFile(s.f.path);
    const std::string during = s.run(c.keys);
    for (const auto& t : c.seen) EXPECT_NE(during.find(t), std::string::npos) << t << "\n" << during;
    for (const auto& t : c.notSeen) EXPECT_EQ(during.find(t), std::string::npos) << t << "\n" << during;
    EXPECT_NE(during.find("Ctrl+W desa"), std::string::npos) << during;
    EXPECT_NE(during.find("Esc surt sense desar"), std::string::npos);
    // Esc: nothing written, and the grid is back where the window was.
    EXPECT_EQ(testing::readFile(s.f.path), before);
    EXPECT_EQ(s.screen().find("Ctrl+W"), std::string::npos);
  }
}

TEST(MemoWindow, CtrlWStoresWhatWasTypedAndAnUnchangedMemoWritesNothing) {
  {
    MemoScene s("first line\r\nsecond");
    s.run(text("New ") + std::vector<int>{keys::kDown, keys::kEnd, keys::kEnter} + text("third") +
          std::vector<int>{keys::kCtrlEnd});
    EXPECT_EQ(s.memo(), "New first line\r\nsecond\r\nthird");
    EXPECT_EQ(s.independentMemo(), "'New first line\\r\\nsecond\\r\\nthird'");
  }
  {
    MemoScene s("");
    s.run(text("typed into nothing") + std::vector<int>{keys::kCtrlEnd});
    EXPECT_EQ(s.memo(), "typed into nothing");
  }
  {
    // Moves, but nothing typed: Ctrl+W writes nothing at all.
    MemoScene s("kept as it is");
    const std::string table = testing::readFile(s.f.path), memo = testing::readFile(s.f.dir.path("people.dbt"));
    s.run({keys::kEnd, keys::kLeft, keys::kCtrlEnd});
    EXPECT_EQ(testing::readFile(s.f.path), table);
    EXPECT_EQ(testing::readFile(s.f.dir.path("people.dbt")), memo);
  }
  {
    // Typed, then Esc: byte for byte as before.
    MemoScene s("left alone");
    const std::string table = testing::readFile(s.f.path), memo = testing::readFile(s.f.dir.path("people.dbt"));
    s.run(text("xyz") + std::vector<int>{keys::kBackspace, keys::kEsc});
    EXPECT_EQ(testing::readFile(s.f.path), table);
    EXPECT_EQ(testing::readFile(s.f.dir.path("people.dbt")), memo);
  }
}

TEST(MemoWindow, SpanishLabelsAndARecordAnotherProgramHolds) {
  MemoScene spanish("hola", true);
  const std::string during = spanish.run({});
  EXPECT_NE(during.find("NOTE \xC2\xB7 registro 1"), std::string::npos) << during;
  EXPECT_NE(during.find("Ctrl+W guarda \xC2\xB7 Esc sale sin guardar"), std::string::npos) << during;

  // Another program holds the record: the tone, no window, nothing written.
  MemoScene s("held");
  auto other = table::Table::open(s.f.path);
  other->goTo(1);
  ASSERT_TRUE(other->lockRecord());
  const std::string before = testing::readFile(s.f.path);
  s.f.term.display.clearTones();
  const std::string seen = s.run(text("zz") + std::vector<int>{keys::kCtrlEnd});
  EXPECT_FALSE(s.f.term.display.tones().empty());
  EXPECT_EQ(seen.find("Ctrl+W"), std::string::npos);
  EXPECT_EQ(testing::readFile(s.f.path), before);
}

TEST(MemoWindow, TabsAndBothLineEndsShowAsSpacingAndBreaks) {
  // What the window shows of bytes with tabs, LF alone and CR LF; the
  // stored bytes stay as they were (Esc) and typing keeps them (Ctrl+W).
  const std::string memo = "a\tb\tc\nx\r\n12345678\tend\n\tin";
  MemoScene s(memo);
  const std::string during = s.run({});
  for (const char* shown : {"a       b       c", "x ", "12345678        end", "        in"})
    EXPECT_NE(during.find(shown), std::string::npos) << shown << "\n" << during;
  EXPECT_EQ(during.find('\t'), std::string::npos);
  EXPECT_EQ(s.memo(), memo);
  // Typing at the end of the third line, past its tab: the bytes around
  // stay, and a new line in a memo of LF line ends is LF.
  MemoScene typed("a\tb\nc");
  typed.run(std::vector<int>{keys::kEnd, '!', keys::kEnter, 'z', keys::kCtrlEnd});
  EXPECT_EQ(typed.memo(), "a\tb!\nz\nc");
}

TEST(MemoWindow, AnEmptyMemoCellSaysSoAndAFullOneToo) {
  for (const auto& [memo, marker] : {std::pair<std::string, std::string>{"", "<memo>"}, {"text", "<MEMO>"}}) {
    MemoScene s(memo);
    std::string row;
    s.f.ctx->afterKey = [&](grid::Browse& b) {
      ForceStable(b);
      row = s.f.row(4);
    };
    s.f.term.keyboard.type(keys::kRight);
    s.f.term.keyboard.type(keys::kEsc);
    MyBrowse(*s.f.ctx, 2, 5, 21, 73);
    EXPECT_NE(row.find(marker), std::string::npos) << row;
  }
}

TEST(MemoWindow, FollowsAResizeSaysWhenTooSmallAndDropsKeysMeanwhile) {
  MemoScene s("kept");
  s.f.term.display.nextSize = std::make_pair(20, 70);
  bool toldTooSmall = false;
  std::string atNewSize;
  s.f.term.display.onOutput = [&] {
    const std::string screen = s.screen();
    if (screen.find("massa petit") != std::string::npos) {
      toldTooSmall = true;
      s.f.term.display.nextSize = std::make_pair(30, 90);
    }
    if (s.f.term.con.lastRow() == 29 && s.f.row(25).find("Ctrl+W desa") != std::string::npos) atNewSize = screen;
  };
  s.f.term.keyboard.clear();
  for (int k : {keys::kRight, keys::kRight, keys::kRight, keys::kRight, keys::kEnter, keys::kResize, int{'x'},
                keys::kEnter, keys::kCtrlEnd, keys::kResize, int{'z'}, keys::kCtrlEnd, keys::kEsc})
    s.f.term.keyboard.type(k);
  s.f.term.keyboard.setFallback(keys::kEsc);
  MyBrowse(*s.f.ctx, 2, 5, 21, 73);
  s.f.term.display.onOutput = nullptr;
  EXPECT_TRUE(toldTooSmall);
  EXPECT_NE(atNewSize.find("NOTE \xC2\xB7 registre 1"), std::string::npos) << atNewSize;
  EXPECT_NE(atNewSize.find("kept"), std::string::npos) << atNewSize;
  // x, Enter and Ctrl+W came while it was too small: dropped.
  EXPECT_EQ(s.memo(), "zkept");
  // The browse was drawn again at the new size when the window closed.
  EXPECT_NE(s.f.row(2).find("Rec #"), std::string::npos) << s.screen();
}

TEST(MemoWindow, TheGridKeepsTheRowsItShowedWhenTheWindowCloses) {
  std::vector<BrowseFixture::Row> many;
  for (int i = 1; i <= 40; ++i) many.push_back({"P" + std::to_string(i), static_cast<double>(i), 20000101});
  for (const auto& [closing, indexed] : {std::pair{keys::kEsc, false}, {keys::kCtrlEnd, false}, {keys::kEsc, true},
                                         {keys::kCtrlEnd, true}}) {
    SCOPED_TRACE(std::to_string(closing) + (indexed ? " in the index order" : ""));
    BrowseFixture f(many, 25, true);
    if (indexed) {
      table::createNtxIndex(*f.t, "NAME", f.dir.path("people.ntx"), false);
      f.t->setOrder(table::openNtxIndex(*f.t, f.dir.path("people.ntx")));
      f.t->goTop();
    }
    // 25 rows down (the grid scrolled: record 26 on its last row), then
    // 5 up: the cursor in the middle of the grid, on record 21.
    std::vector<int> typed(25, keys::kDown);
    typed.insert(typed.end(), 5, keys::kUp);
    typed.insert(typed.end(), 4, keys::kRight);
    std::string before, after;
    int keysSeen = 0;
    f.ctx->afterKey = [&](grid::Browse& b) {
      ForceStable(b);  // the rows as they stand once drawn
      ++keysSeen;
      std::string grid;
      for (int r = 4; r <= 21; ++r) grid += f.row(r) + "\n";
      if (keysSeen == static_cast<int>(typed.size())) before = grid;
      if (keysSeen == static_cast<int>(typed.size()) + 2) after = grid;
    };
    for (int k : typed) f.term.keyboard.type(k);
    f.term.keyboard.type(keys::kEnter);
    f.term.keyboard.type('y');
    f.term.keyboard.type(closing);
    f.term.keyboard.type(keys::kLeft);  // one more key in the grid, after the window
    f.term.keyboard.type(keys::kEsc);
    f.term.keyboard.setFallback(keys::kEsc);
    MyBrowse(*f.ctx, 2, 5, 21, 73);
    ASSERT_FALSE(before.empty());
    if (!indexed) {
      EXPECT_NE(before.find("     21 "), std::string::npos) << before;
      EXPECT_EQ(before.find("      1 "), std::string::npos) << before;
    }
    // The same records on the same rows (the memo cell may now say <MEMO>).
    auto recnos = [](const std::string& grid) {
      std::string out;
      std::istringstream in(grid);
      for (std::string line; std::getline(in, line);) out += line.substr(0, 8) + "\n";
      return out;
    };
    EXPECT_EQ(recnos(after), recnos(before)) << after;
  }
}

}  // namespace
}  // namespace kuvo
