// End-to-end: the real binary in a pseudo-terminal.
#include <gtest/gtest.h>

#include <csignal>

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

TEST(AboutE2E, InfoShowsTheAboutBoxAndRestoresTheTerminal) {
  struct Case {
    std::vector<std::string> args;
    const char* edition;
  } cases[] = {{{"INFO"}, "Edició 1.00 OS/2"}, {{"INFO", "CAS"}, "Edición 1.00 OS/2"}, {{"SOBRE"}, "Edició 1.00 OS/2"}};
  for (const auto& c : cases) {
    PtyProgram p(c.args);
    ASSERT_TRUE(p.waitForText(c.edition)) << p.screenText();
    p.settle();
    EXPECT_TRUE(p.altScreen());
    EXPECT_EQ(p.charAt(2, 35), U'╔');
    EXPECT_EQ(p.charAt(3, 36), U'┌');
    EXPECT_EQ(p.charAt(11, 41), U'≈');
    EXPECT_EQ(p.attrAt(6, 50), 0x1F);  // bright white on blue
    EXPECT_EQ(p.attrAt(3, 36), 0x19);  // raised frame: bright blue on blue
    EXPECT_EQ(p.attrAt(15, 74), 0x10);
    EXPECT_NE(p.row(4).find("1998"), std::string::npos);
    p.send(" ");
    auto status = p.waitExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    EXPECT_FALSE(p.altScreen());
    EXPECT_TRUE(p.cursorVisible());
  }
}

}  // namespace
}  // namespace kuvo::testing

namespace kuvo::testing {
namespace {

// The terminal comes back whichever way the program is stopped.
TEST(TerminalE2E, RestoredAfterSignals) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV}) {
    PtyProgram p({"INFO"});
    ASSERT_TRUE(p.waitForText("Edici")) << sig;
    EXPECT_TRUE(p.altScreen());
    p.kill(sig);
    auto status = p.waitExit();
    ASSERT_TRUE(status.has_value()) << sig;
    EXPECT_EQ(*status, -sig);
    EXPECT_FALSE(p.altScreen()) << sig;
    EXPECT_TRUE(p.cursorVisible()) << sig;
  }
}

TEST(TerminalE2E, ShrinkingTheTerminalDoesNotCrash) {
  PtyProgram p({"INFO"});
  ASSERT_TRUE(p.waitForText("Edici"));
  p.resize(15, 50);
  p.settle();
  p.send(" ");
  EXPECT_EQ(p.waitExit(), 0);
}

}  // namespace
}  // namespace kuvo::testing
