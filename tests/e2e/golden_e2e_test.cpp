// The real program on a real (pseudo-)terminal, its whole screen checked
// cell by cell against its golden: what the terminal shows, after curses
// and the terminal's own handling, is what the program drew.
#include <gtest/gtest.h>


#include "e2e/browse_screen.h"
#include "e2e/sample_copy.h"
#include "support/golden_screen.h"

namespace kuvo::testing {
namespace {

// Every cell of the terminal; the year of the banner's range written YYYY,
// so that the golden holds in any year.
ScreenImage imageOf(const PtyProgram& p) {
  ScreenImage image;
  for (int r = 0; r < p.rows(); ++r) {
    std::string text = p.row(r);
    if (const auto at = text.find(" - "); r == 0 && at != std::string::npos && at + 7 <= text.size())
      text.replace(at + 3, 4, "YYYY");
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

}  // namespace
}  // namespace kuvo::testing
