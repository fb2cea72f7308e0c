// The picture generator still draws the whole screen at the right size.
#include "e2e/svg_picture.h"

#include <gtest/gtest.h>

namespace kuvo::testing {
namespace {

TEST(SvgPicture, ErrorScreenPictureHasTheScreensSize) {
  PtyProgram p({"NOFILE.DBF"});
  ASSERT_TRUE(p.waitForText("P R E M I  per sortir"));  // the error screen's last line
  std::string svg = screenSvg(p);
  EXPECT_NE(svg.find("width=\"720\" height=\"450\""), std::string::npos);
  EXPECT_NE(svg.find(">D'APERTURA</text>"), std::string::npos);  // one element per word
  EXPECT_NE(svg.find(">Està</text>"), std::string::npos);
  std::size_t rects = 0;
  for (std::size_t at = svg.find("<rect"); at != std::string::npos; at = svg.find("<rect", at + 1)) ++rects;
  EXPECT_GE(rects, 25u);  // at least one background run per row
  p.send(" ");
  EXPECT_EQ(p.waitExit(), 1);
}

}  // namespace
}  // namespace kuvo::testing
