// The real program while its terminal changes size: the browse is drawn
// again at every size (more rows and columns when larger, fewer when
// smaller), the help screen with it, an edit keeps what was typed, and a
// terminal too small says so until it is large enough again.
#include <gtest/gtest.h>

#include "e2e/browse_screen.h"
#include "e2e/sample_copy.h"
#include "platform/dbf/table.h"
#include "support/table_files.h"

namespace kuvo::testing {
namespace {

// The browse as drawn for the terminal's present size: the key line on the
// last row, the grid's headings, its last data row just above the two
// desk rows, and nothing of the desk left over the key line.
::testing::AssertionResult browseFits(PtyProgram& p) {
  const int last = p.rows() - 1;
  const bool ok = p.waitUntil([&] {
    return p.row(last).rfind("F1: Ajuda", 0) == 0 && p.row(2).find("Rec #") != std::string::npos &&
           p.charAt(last - 3, 13) == U'│' && p.charAt(last - 2, 13) != U'│';
  });
  if (ok) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << p.rows() << "x" << p.cols() << ":\n" << p.screenText();
}

TEST(ResizeE2E, TheBrowseHelpAndAnEditFollowTheTerminalsSize) {
  SampleCopy s;
  PtyProgram p = s.run({"CLIENTS.DBF", "CLIENTS.NTX"});
  ASSERT_TRUE(waitForBrowse(p));
  ASSERT_TRUE(browseFits(p));

  // Larger: more rows of records, more columns.
  p.resize(32, 110);
  EXPECT_TRUE(browseFits(p));
  EXPECT_NE(p.row(2).find("SALDO"), std::string::npos) << p.row(2);  // a column that did not fit at 80
  // Smaller again, to the smallest size.
  p.resize(24, 80);
  EXPECT_TRUE(browseFits(p));

  // Inside the help screen: drawn whole at the new size; the browse after it.
  ASSERT_TRUE(sendAndWaitForText(p, kF1, "P O L S I   T E C L A"));
  p.resize(30, 90);
  EXPECT_TRUE(p.waitUntil([&] { return p.row(29).find("P O L S I   T E C L A") != std::string::npos; }))
      << p.screenText();
  p.send(" ");
  EXPECT_TRUE(browseFits(p));

  // Too small: said, and the session goes on once the terminal is large
  // enough again.
  p.resize(20, 70);
  EXPECT_TRUE(p.waitForText("massa petit")) << p.screenText();
  p.resize(26, 80);
  EXPECT_TRUE(browseFits(p));

  // The search bar: closed and opened again at the new bottom, with what
  // was typed; the search then finds as ever.
  ASSERT_TRUE(moveToColumn(p, kRight, "NOM"));
  ASSERT_TRUE(sendAndWaitForText(p, "\x1b" "c", "per BUSCAR"));
  p.send("ASTELL");
  ASSERT_TRUE(p.waitForText("Buscar: CASTELL"));
  p.resize(30, 84);
  EXPECT_TRUE(p.waitUntil([&] { return p.row(28).find("Buscar: CASTELL") != std::string::npos; })) << p.screenText();
  EXPECT_TRUE(p.waitUntil([&] { return p.row(29).rfind("\xE2\x95\x9A", 0) == 0; })) << p.row(29);  // the bar's bottom
  p.send("\r");
  EXPECT_TRUE(p.waitUntil([&] { return currentCell(p).text.rfind("CASTELL", 0) == 0; })) << p.screenText();
  EXPECT_TRUE(browseFits(p));
  ASSERT_TRUE(moveToColumn(p, kLeft, "CODI"));
  p.send(kCtrlPgUp);  // back to the first record
  ASSERT_TRUE(p.waitUntil([&] { return currentCell(p).text == "C00144"; })) << p.screenText();

  // During an edit: what was typed is kept and stored; the screen is drawn
  // at the new size.
  ASSERT_TRUE(moveToColumn(p, kRight, "NOM"));
  ASSERT_TRUE(sendAndWaitForEdit(p, "\r", true));
  p.send("\x19" "ZOE");  // Ctrl+Y, then a name
  p.settle(0.3);
  p.resize(28, 96);
  p.settle(0.3);
  p.send(" RESIZED\r");
  ASSERT_TRUE(sendAndWaitForEdit(p, "", false));
  EXPECT_TRUE(browseFits(p));
  EXPECT_NE(p.screenText().find("ZOE RESIZED"), std::string::npos) << p.screenText();
  p.send("\x1b");
  ASSERT_EQ(p.waitExit(), 0);
  auto t = table::Table::open(s.path("CLIENTS.DBF"));
  t->goTo(144);  // the first record in name order, where the edit was
  EXPECT_EQ(std::string(t->rawField(2)).substr(0, 11), "ZOE RESIZED");
}

// From the first column to the memo column NOTES, the last one.
bool toNotes(PtyProgram& p) {
  for (int i = 0; i < 6; ++i) p.send(kRight);
  return p.waitUntil([&] { return currentCell(p).heading == "NOTES"; });
}

TEST(ResizeE2E, TheMemoWindowFollowsTheSizeAndNoKeyActsWhileTooSmall) {
  SampleCopy s;
  const std::string before = readFile(s.path("CLIENTS.DBF")), memoBefore = readFile(s.path("CLIENTS.dbt"));
  PtyProgram p = s.run({"CLIENTS.DBF", "CLIENTS.NTX"});
  ASSERT_TRUE(waitForBrowse(p));
  ASSERT_TRUE(toNotes(p)) << p.screenText();
  ASSERT_TRUE(sendAndWaitForText(p, "\r", "Ctrl+W desa"));
  // Larger: the window reaches down to the new bottom, over the frame.
  p.resize(30, 90);
  EXPECT_TRUE(p.waitUntil([&] { return p.row(25).find("Ctrl+W desa") != std::string::npos; })) << p.screenText();
  EXPECT_TRUE(p.waitUntil([&] { return p.row(29).rfind("F1: Ajuda", 0) == 0; })) << p.screenText();
  // Too small: said, and what is typed meanwhile does nothing (a letter,
  // and Ctrl+W, which would store it).
  p.resize(20, 70);
  ASSERT_TRUE(p.waitForText("massa petit")) << p.screenText();
  p.send("x\x17");
  p.settle(0.3);
  EXPECT_NE(p.screenText().find("massa petit"), std::string::npos) << p.screenText();
  p.resize(25, 80);
  EXPECT_TRUE(p.waitUntil([&] { return p.row(20).find("Ctrl+W desa") != std::string::npos; })) << p.screenText();
  // Esc closes it; the browse is drawn at the size the terminal has now.
  p.send("\x1b");
  EXPECT_TRUE(browseFits(p));
  EXPECT_EQ(p.screenText().find("Ctrl+W"), std::string::npos) << p.screenText();
  p.send("\x1b");
  ASSERT_EQ(p.waitExit(), 0);
  EXPECT_EQ(readFile(s.path("CLIENTS.DBF")), before);
  EXPECT_EQ(readFile(s.path("CLIENTS.dbt")), memoBefore);
}

TEST(ResizeE2E, TheGridKeepsItsRowsWhenTheMemoWindowCloses) {
  // Closed with Esc, with a stored memo, and after a change of size.
  SampleCopy s;
  PtyProgram p = s.run({"CLIENTS.DBF", "CLIENTS.NTX"});
  ASSERT_TRUE(waitForBrowse(p));
  ASSERT_TRUE(toNotes(p)) << p.screenText();
  // The cursor in the middle of a scrolled grid: 25 rows down, 8 up.
  for (int i = 0; i < 25; ++i) p.send(kDown);
  for (int i = 0; i < 8; ++i) p.send(kUp);
  ASSERT_TRUE(p.waitUntil([&] { return currentCell(p).row == kLastGridRow - 8; })) << p.screenText();
  p.settle(0.3);
  auto recnos = [&] {
    std::string out;
    for (int r = kFirstGridRow; r <= kLastGridRow; ++r) out += screenSpan(p, r, kGridLeft, kGridLeft + 8) + "\n";
    return out;
  };
  const std::string shown = recnos();
  for (const char* closing : {"\x1b", "typed \x17"}) {
    SCOPED_TRACE(closing);
    ASSERT_TRUE(sendAndWaitForText(p, "\r", "Ctrl+W desa"));
    p.send(closing);
    ASSERT_TRUE(p.waitUntil([&] { return p.screenText().find("Ctrl+W") == std::string::npos; })) << p.screenText();
    p.settle(1.5);  // past the browse's look at the files after a change
    EXPECT_EQ(recnos(), shown) << p.screenText();
    EXPECT_EQ(currentCell(p).row, kLastGridRow - 8);
  }
  // Closed after the terminal grew: the grid is drawn at the new size with
  // the same records on the rows down to the current one.
  ASSERT_TRUE(sendAndWaitForText(p, "\r", "Ctrl+W desa"));
  p.resize(28, 80);
  ASSERT_TRUE(p.waitUntil([&] { return p.row(23).find("Ctrl+W desa") != std::string::npos; })) << p.screenText();
  p.send("\x1b");
  ASSERT_TRUE(browseFits(p));
  p.settle(0.3);
  const std::string upToCurrent = shown.substr(0, 10 * (shown.find('\n') + 1));
  EXPECT_EQ(recnos().substr(0, upToCurrent.size()), upToCurrent) << p.screenText();
  EXPECT_EQ(currentCell(p).row, kLastGridRow - 8);
  p.send("\x1b");
  ASSERT_EQ(p.waitExit(), 0);
}

}  // namespace
}  // namespace kuvo::testing
