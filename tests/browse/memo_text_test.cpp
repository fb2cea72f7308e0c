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
