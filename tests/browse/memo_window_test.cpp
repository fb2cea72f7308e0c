// The memo window over the grid: the whole memo shown wrapped and scrolled,
// edited and stored with Ctrl+W under the record lock (read back by an
// independent reader), left with Esc with the files byte for byte as they
// were; its frame says which keys do what in both languages; what it
// covers comes back when it closes.
#include <gtest/gtest.h>

#include "browse/my_browse.h"
#include "platform/console/key_codes.h"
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

}  // namespace
}  // namespace kuvo
