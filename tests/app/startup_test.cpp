/*
 * Runs q_confi and run on an in-memory terminal and checks the values they leave in the reader,
 * the console and the shared settings.
 */
#include "app/startup.h"

#include <gtest/gtest.h>

#include "support/memory_terminal.h"

namespace kuvo::app {
namespace {

TEST(Startup, QConfiAppliesTheConsoleSettings) {
  testing::MemoryTerminal t;
  reader::ReaderSettings reader;
  q_confi(t.env, reader);
  EXPECT_FALSE(reader.scoreboard);
  EXPECT_EQ(t.con.cursorShape(), 0);
  EXPECT_FALSE(t.con.blink());
}

TEST(Startup, RunSetsLanguageAndScreenSize) {
  testing::MemoryTerminal t(30, 100);
  reader::ReaderSettings reader;
  // Cleared first, so that the 180 checked at the end must come from run and not from the initial
  // value.
  t.settings.fv_nTemps = 0;
  CommandLine cl = readCommandLine({"NOFILE.DBF", "CAS", "", ""}, "/nonexistent");
  Outcome outcome;
  t.keyboard.type(' ');
  EXPECT_EQ(run(t.env, system::systemEnvironment(), reader, cl, outcome), 1);  // the table could not be opened
  EXPECT_EQ(t.settings.nLang, 1);
  EXPECT_EQ(t.settings.nMaxRow, 29);
  EXPECT_EQ(t.settings.nMaxCol, 99);
  EXPECT_EQ(t.settings.fv_nTemps, 180);
}

}  // namespace
}  // namespace kuvo::app
