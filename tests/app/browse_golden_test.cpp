// The browse on the bundled sample table, as the program opens it, checked
// cell by cell and colour by colour against its golden.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/startup.h"
#include "platform/console/key_codes.h"
#include "support/golden_screen.h"
#include "support/memory_terminal.h"
#include "support/test_environment.h"
#include "support/table_files.h"

namespace kuvo::app {
namespace {

// The screen at the browse's first key wait, the sample opened in the
// order of its index on a terminal of `rows` x 80.
testing::ScreenShot sampleBrowse(int rows) {
  testing::ScratchDir dir;
  for (const char* f : {"CLIENTS.DBF", "CLIENTS.NTX", "CLIENTS.dbt"})
    std::filesystem::copy_file(std::string(KUVO2_SAMPLE_DIR) + "/" + f, dir.path(f));
  testing::MemoryTerminal t(rows, 80);
  testing::CapturingKeyboard capture(t.keyboard);
  console::Console con(rows, 80, t.display, capture, t.clock);
  capture.watch(con);
  Env env{con, t.settings};
  reader::ReaderSettings reader;
  t.keyboard.type(console::keys::kEsc, 0.5);  // after the grid is drawn
  Outcome outcome;
  const CommandLine cl = readCommandLine({"CLIENTS.DBF", dir.path("CLIENTS.NTX"), "", ""}, dir.dir().string());
  testing::TestEnvironment files(t.clock);  // the table's waits on the terminal's clock
  EXPECT_EQ(run(env, files, reader, cl, outcome), 0);
  EXPECT_FALSE(capture.shots.empty());
  return capture.shots.empty() ? testing::ScreenShot{} : capture.shots.front();
}

TEST(BrowseGolden, TheSampleInIndexOrder) {
  EXPECT_TRUE(testing::matchesGolden(testing::imageOf(sampleBrowse(25)), "browse_sample_80x25"));
}

}  // namespace
}  // namespace kuvo::app
