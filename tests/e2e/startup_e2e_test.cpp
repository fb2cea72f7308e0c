// End-to-end: the real binary in a pseudo-terminal.
#include <gtest/gtest.h>

#include <csignal>
#include <memory>

#include "e2e/pty_program.h"

namespace kuvo::testing {
namespace {

TEST(StartupE2E, SmallTerminalIsExplainedAndRefused) {
  PtyProgram p({"T.DBF"}, {.rows = 20, .cols = 70});
  auto status = p.waitExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(*status, 0);
  EXPECT_NE(p.output().find("at least 80 columns by 24 rows"), std::string::npos) << p.output();
  EXPECT_EQ(p.output().find("\x1b[?1049h"), std::string::npos) << "nothing may be drawn first";
}

TEST(StartupE2E, HelpVersionAndTwoDashesFollowTheConventions) {
  struct Case {
    std::vector<std::string> args;
    const char* printed;
  } cases[] = {
      {{"--help"}, "usage: kuvo2 FILE.DBF [INDEX.NTX] [OPTIONS] [MORE.NTX...]"},
      {{"-h"}, "usage: kuvo2 FILE.DBF"},
      {{"--help", "CAS"}, "Exit status: 0"},
      {{"--version"}, "kuvo2 "},
  };
  for (const Case& c : cases) {
    PtyProgram p(c.args);
    auto status = p.waitExit();
    ASSERT_TRUE(status.has_value()) << c.args[0];
    EXPECT_EQ(*status, 0) << c.args[0];
    EXPECT_NE(p.output().find(c.printed), std::string::npos) << c.args[0] << ": " << p.output();
    EXPECT_EQ(p.output().find("\x1b[?1049h"), std::string::npos) << "no screen is drawn";
  }
  // After "--", a name holding an option word is only a name: the error
  // screen is in Catalan, and ends with status 1.
  PtyProgram p({"--", "CASES.DBF"});
  ASSERT_TRUE(p.waitForText("ERROR D'APERTURA DEL FITXER")) << p.screenText();
  p.send(" ");
  EXPECT_EQ(p.waitExit(), 1);
  EXPECT_NE(p.output().find("CASES.DBF"), std::string::npos);
}

TEST(StartupE2E, NoArgumentsShowTheErrorScreenAndTheUsageLine) {
  PtyProgram p({});
  ASSERT_TRUE(p.waitForText("Sint\xC3\xA0xis:   KUVO2 <nom.dbf>")) << p.screenText();
  p.send(" ");
  EXPECT_EQ(p.waitExit(), 2);
  EXPECT_NE(p.output().find("usage: kuvo2 FILE.DBF [INDEX.NTX]"), std::string::npos) << p.output();
  EXPECT_EQ(p.output().find("is a directory"), std::string::npos) << p.output();
  EXPECT_EQ(p.output().find("kuvo2: kuvo2"), std::string::npos) << p.output();
}

TEST(AboutE2E, InfoShowsTheAboutBoxAndRestoresTheTerminal) {
  struct Case {
    std::vector<std::string> args;
    const char* edition;
  } cases[] = {{{"INFO"}, "Edició 1.00 OS/2"}, {{"INFO", "CAS"}, "Edición 1.00 OS/2"}, {{"SOBRE"}, "Edició 1.00 OS/2"}};
  // The three run at once: the box's melody plays in real time.
  std::vector<std::unique_ptr<PtyProgram>> programs;
  for (const auto& c : cases) programs.push_back(std::make_unique<PtyProgram>(c.args));
  for (std::size_t i = 0; i < programs.size(); ++i) {
    PtyProgram& p = *programs[i];
    const Case& c = cases[i];
    // The finished box: its frames, texts and colours (it is drawn in steps).
    const bool complete = p.waitUntil([&] {
      return p.screenText().find(c.edition) != std::string::npos && p.charAt(2, 35) == U'╔' &&
             p.charAt(3, 36) == U'┌' && p.charAt(11, 41) == U'≈' && p.charAt(15, 74) == U'┘' &&
             p.attrAt(6, 50) == 0x1F &&   // bright white on blue
             p.attrAt(3, 36) == 0x19 &&   // raised frame: bright blue on blue
             p.attrAt(15, 74) == 0x10 && p.row(4).find("1998") != std::string::npos;
    });
    ASSERT_TRUE(complete) << p.screenText();
    EXPECT_TRUE(p.altScreen());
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
  p.send(" ");
  EXPECT_EQ(p.waitExit(), 0);
}

}  // namespace
}  // namespace kuvo::testing
