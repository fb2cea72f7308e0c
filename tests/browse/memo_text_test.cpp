// The memo window's text model: wrapping at word boundaries, line ends,
// and a cursor that moves and edits as a user expects.
#include "browse/memo_text.h"

#include <gtest/gtest.h>

namespace kuvo {
namespace {

std::vector<std::string> shown(const MemoText& m) {
  std::vector<std::string> out;
  for (const auto& line : m.lines()) out.push_back(m.text().substr(line.start, line.length));
  return out;
}

TEST(MemoText, WrapsAtWordsCutsLongWordsAndKeepsParagraphs) {
  struct Case {
    std::string text;
    int width;
    std::vector<std::string> lines;
  } cases[] = {
      {"", 10, {""}},
      {"one line", 10, {"one line"}},
      {"the quick brown fox jumps", 10, {"the quick", "brown fox", "jumps"}},
      {"exactly10c next", 10, {"exactly10c", "next"}},
      {"abcdefghijklmnopqrstuvwxy", 10, {"abcdefghij", "klmnopqrst", "uvwxy"}},
      {"first\r\nsecond\r\n\r\nfourth", 10, {"first", "second", "", "fourth"}},
      {"ends with a line end\r\n", 10, {"ends with", "a line end", ""}},
  };
  for (const Case& c : cases) {
    MemoText m(c.text, c.width);
    EXPECT_EQ(shown(m), c.lines) << c.text;
  }
}

TEST(MemoText, TabsTakeColumnsToTheNextStopAndLfAloneEndsALine) {
  struct Case {
    std::string text;
    int width;
    std::vector<std::string> shown;  // the lines as the window shows them
  } cases[] = {
      {"a\tb", 20, {"a       b"}},
      {"\t\tx", 20, {"                x"}},
      {"1234567\tx", 20, {"1234567 x"}},
      {"12345678\tx", 20, {"12345678        x"}},
      {"one\ntwo\r\nthree\n", 20, {"one", "two", "three", ""}},
      {"word\tword\tword", 12, {"word    word", "word"}},     // wrapped at the tab
      {"\t\tlast", 10, {"        ", "last"}},                // a tab past the width wraps too
      {"a\rb", 20, {"a\rb"}},                                  // CR alone is no line end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    MemoText m(c.text, c.width);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < m.lines().size(); ++i) lines.push_back(m.shownLine(i));
    EXPECT_EQ(lines, c.shown);
    EXPECT_EQ(m.text(), c.text);
  }
}

TEST(MemoText, TheCursorStandsOnTheColumnsATabShows) {
  MemoText m("a\tbc\nxy", 20);
  m.right();
  EXPECT_EQ(m.cursorColumn(), 1);  // on the tab
  m.right();
  EXPECT_EQ(m.cursorColumn(), 8);  // past it
  m.down();                        // "xy" is shorter: its end
  EXPECT_EQ(m.cursorLine(), 1);
  EXPECT_EQ(m.cursorColumn(), 2);
  m.up();
  m.end();
  EXPECT_EQ(m.cursorColumn(), 10);
  m.right();  // over the LF
  EXPECT_EQ(m.cursorLine(), 1);
  EXPECT_EQ(m.cursorColumn(), 0);
  m.backspace();  // takes the LF
  EXPECT_EQ(m.text(), "a\tbcxy");
  m.newLine();  // a memo of LF line ends gets LF
  EXPECT_EQ(m.text(), "a\tbc\nxy");
  MemoText crlf("one\r\ntwo", 20);
  crlf.end();
  crlf.newLine();
  EXPECT_EQ(crlf.text(), "one\r\n\r\ntwo");
}

TEST(MemoText, TheCursorMovesByLineKeepingItsColumnAndEditsRewrap) {
  MemoText m("the quick brown fox\r\nab", 10);  // "the quick", "brown fox", "ab"
  m.end();
  EXPECT_EQ(m.cursorColumn(), 9);
  m.down();
  EXPECT_EQ(m.cursorLine(), 1);
  EXPECT_EQ(m.cursorColumn(), 9);
  m.down();  // a shorter line: its end
  EXPECT_EQ(m.cursorLine(), 2);
  EXPECT_EQ(m.cursorColumn(), 2);
  m.down(5);  // past the last line: stays on it
  EXPECT_EQ(m.cursorLine(), 2);
  m.home();
  m.backspace();  // joins the paragraphs: the CR LF goes as one
  EXPECT_EQ(m.text(), "the quick brown foxab");
  m.newLine();
  EXPECT_EQ(m.text(), "the quick brown fox\r\nab");
  m.left();  // over the line end in one step
  EXPECT_EQ(m.cursor(), 19u);
  m.deleteForward();
  EXPECT_EQ(m.text(), "the quick brown foxab");
  m.top();
  for (char c : std::string("A ")) m.insert(c);
  EXPECT_EQ(shown(m), (std::vector<std::string>{"A the", "quick", "brown", "foxab"}));
  m.up();  // on the first line already: stays
  EXPECT_EQ(m.cursor(), 2u);
  m.bottom();
  EXPECT_EQ(m.cursorLine(), 3);
}

}  // namespace
}  // namespace kuvo
