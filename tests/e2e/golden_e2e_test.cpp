// The real program on a real (pseudo-)terminal, its whole screen checked
// cell by cell against its golden: what the terminal shows, after curses
// and the terminal's own handling, is what the program drew.
#include <gtest/gtest.h>


#include "e2e/browse_screen.h"
#include "e2e/sample_copy.h"
#include "support/golden_screen.h"

namespace kuvo::testing {
namespace {

// Every cell of the terminal; the year that ends the copyright's range
// written YYYY,
// so that the golden holds in any year.
ScreenImage imageOf(const PtyProgram& p) {
  ScreenImage image;
  for (int r = 0; r < p.rows(); ++r) {
    std::string text = p.row(r);
    if (const auto at = text.find("1998  - "); at != std::string::npos && at + 12 <= text.size())
      text.replace(at + 8, 4, "YYYY");
    image.text.push_back(text);
    std::vector<std::uint8_t> attrs;
    for (int c = 0; c < p.cols(); ++c) attrs.push_back(p.attrAt(r, c));
    image.attrs.push_back(std::move(attrs));
  }
  return image;
}

TEST(GoldenE2E, TheSampleBrowseAndItsHelpOnARealTerminal) {
  SampleCopy s;
  PtyProgram p = s.run({"CLIENTS.DBF", "CLIENTS.NTX"});
  ASSERT_TRUE(waitForBrowse(p));
  p.settle(0.2);
  EXPECT_TRUE(matchesGolden(imageOf(p), "e2e_browse_sample_80x25"));
  ASSERT_TRUE(sendAndWaitForText(p, "\x1bOP", "P O L S I   T E C L A"));
  p.settle(0.2);
  EXPECT_TRUE(matchesGolden(imageOf(p), "e2e_help_80x25"));
  p.send(" ");
  p.send("\x1b");
  ASSERT_EQ(p.waitExit(), 0);
}

// Every screen on terminals of 25 rows and of 24, the default of most
// terminal programs: at 24 the browse shows one record fewer, the help
// screen one blank row fewer; the others are the same.
TEST(GoldenE2E, EveryScreenAt80x25And80x24) {
  for (const int rows : {25, 24}) {
    const std::string size = "_80x" + std::to_string(rows);
    SCOPED_TRACE(size);
    SampleCopy s;
    const PtyProgram::Options options{.rows = rows, .cols = 80, .workDir = s.dir.dir().string()};
    {
      PtyProgram p({"CLIENTS.DBF", "CLIENTS.NTX"}, options);
      ASSERT_TRUE(p.waitForText("F1: Ajuda")) << p.screenText();
      p.settle(0.3);
      EXPECT_TRUE(matchesGolden(imageOf(p), "e2e_browse_sample" + size));
      ASSERT_TRUE(sendAndWaitForText(p, "\x1bOP", "P O L S I   T E C L A"));
      p.settle(0.2);
      EXPECT_TRUE(matchesGolden(imageOf(p), "e2e_help" + size));
      p.send(" ");
      ASSERT_TRUE(p.waitForText("F1: Ajuda"));
      // The search bar: Alt+B in the name column.
      p.send(kRight);
      p.settle(0.2);
      ASSERT_TRUE(sendAndWaitForText(p, "\x1b" "b", "per BUSCAR"));
      p.settle(0.2);
      EXPECT_TRUE(matchesGolden(imageOf(p), "e2e_search" + size));
      p.send("\x1b");
      p.settle(0.2);
      p.send("\x1b");
      ASSERT_EQ(p.waitExit(), 0);
    }
    {
      PtyProgram p({"NOFILE.DBF"}, options);
      ASSERT_TRUE(p.waitForText("P R E M I  per sortir ..."));
      p.settle(0.2);
      EXPECT_TRUE(matchesGolden(imageOf(p), "e2e_error" + size));
      p.send(" ");
      EXPECT_EQ(p.waitExit(), 1);
    }
    {
      PtyProgram p({"INFO"}, options);
      ASSERT_TRUE(p.waitUntil([&] { return p.charAt(15, 74) == U'┘' && p.row(4).find("1998") != std::string::npos; }));
      p.settle(1.5);  // the box's last steps and its melody
      EXPECT_TRUE(matchesGolden(imageOf(p), "e2e_about" + size));
      p.send(" ");
      EXPECT_EQ(p.waitExit(), 0);
    }
  }
}

}  // namespace
}  // namespace kuvo::testing
