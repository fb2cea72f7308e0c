// End-to-end: the real binary in a pseudo-terminal.
#include <gtest/gtest.h>

#include "e2e/pty_program.h"

namespace kuvo::testing {
namespace {

TEST(StartupE2E, SmallTerminalIsExplainedAndRefused) {
  PtyProgram p({"T.DBF"}, {.rows = 20, .cols = 70});
  auto status = p.waitExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(*status, 0);
  EXPECT_NE(p.output().find("at least 80 columns by 25 rows"), std::string::npos) << p.output();
  EXPECT_EQ(p.output().find("\x1b[?1049h"), std::string::npos) << "nothing may be drawn first";
}

TEST(StartupE2E, InformationOptionEndsAndRestoresTheTerminal) {
  PtyProgram p({"INFO"});
  auto status = p.waitExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
  EXPECT_FALSE(p.altScreen());
  EXPECT_TRUE(p.cursorVisible());
}

}  // namespace
}  // namespace kuvo::testing
