// The real program at the edges: another program keeps the index locked
// for a while, and the disk is full in the middle of an append. The session goes on in both; what could not be stored is
// refused with a tone and the reason on the bottom row, and the files stay
// as they were and agree.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>

#include "e2e/browse_screen.h"
#include "e2e/sample_copy.h"
#include "platform/dbf/table.h"
#include "platform/files/db_file.h"
#include "platform/ntx/ntx_check.h"
#include "platform/ntx/ntx_lock.h"
#include "platform/ntx/ntx_order.h"
#include "support/table_files.h"

namespace kuvo::testing {
namespace {

// A smoke test of a lock held elsewhere, on the real terminal: while
// another program keeps the index locked, the idle program keeps looking
// and does not end; once the lock is gone, it goes on as ever. (The long
// lock, with its refused move and its store, runs in-process on one
// manual clock: tests/app/foreign_lock_test.cpp.)
TEST(FaultsE2E, AnIndexLockedElsewhereEndsNoSession) {
  SampleCopy s;
  PtyProgram p = s.run({"CLIENTS.DBF", "CLIENTS.NTX"});
  ASSERT_TRUE(waitForBrowse(p));
  table::DbFile other(system::systemEnvironment(), s.path("CLIENTS.NTX"), table::DbFile::Mode::kReadWrite);
  ASSERT_TRUE(table::ntx::lockIndex(other, true, 1.0));
  // Idle for a while: the program looks every second and cannot read.
  p.settle(2.5);
  EXPECT_FALSE(p.waitExit(0.1).has_value()) << "the idle program ended";
  table::ntx::unlockIndex(other);
  p.send(kDown);
  EXPECT_TRUE(p.waitUntil([&] { return currentCell(p).row == kFirstGridRow + 1; }, 10.0)) << p.screenText();
  p.send("\x1b");
  ASSERT_EQ(p.waitExit(), 0);
  auto t = table::Table::open(s.path("CLIENTS.DBF"));
  EXPECT_TRUE(table::checkNtxIndex(*t, s.path("CLIENTS.NTX")).ok());
}

// A small file system of its own (a tmpfs), nearly full: needs the right
// to mount, which not every machine gives; the test says so and skips.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& at) : at_(at) {
    std::filesystem::create_directories(at_);
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, "size=256k") == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount(at_.c_str());
  }
  bool mounted() const { return mounted_; }
  // Fills the disk but for about `leave` bytes.
  void fillLeaving(std::uintmax_t leave) {
    const auto space = std::filesystem::space(at_);
    if (space.available > leave) writeFile(at_ + "/filler", std::string(space.available - leave, 'x'));
  }

 private:
  std::string at_;
  bool mounted_ = false;
};

TEST(FaultsE2E, AFullDiskInTheMiddleOfAnAppendChangesNoFileAndEndsNoSession) {
  ScratchDir dir;
  for (const std::uintmax_t leave : {std::uintmax_t{0}}) {
    SCOPED_TRACE(std::to_string(leave) + " bytes left");
    SmallDisk disk(dir.path("disk" + std::to_string(leave)));
    if (!disk.mounted()) GTEST_SKIP() << "no right to mount a small file system here";
    const std::string folder = dir.path("disk" + std::to_string(leave));
    for (const char* f : {"CLIENTS.DBF", "CLIENTS.NTX", "CLIENTS.dbt"})
      std::filesystem::copy_file(std::string(KUVO2_SAMPLE_DIR) + "/" + f, folder + "/" + f);
    disk.fillLeaving(leave);
    const std::string table = readFile(folder + "/CLIENTS.DBF"), index = readFile(folder + "/CLIENTS.NTX");
    PtyProgram p({"CLIENTS.DBF", "CLIENTS.NTX"}, {.rows = 25, .cols = 80, .workDir = folder});
    ASSERT_TRUE(waitForBrowse(p));
    ASSERT_TRUE(moveToColumn(p, kRight, "NOM"));
    p.send(kCtrlPgDn);
    ASSERT_TRUE(p.waitUntil([&] { return currentCell(p).row == kLastGridRow; }));
    // Onto the empty row, and Enter there: the append finds no room.
    ASSERT_TRUE(sendAndWaitForText(p, kDown, "    301 │"));
    const int bells = p.bells();
    p.send("\r");
    ASSERT_TRUE(p.waitUntil([&] { return p.bells() > bells; }));
    EXPECT_TRUE(p.waitForText("No s'ha desat: el disc és ple")) << p.row(24);
    // Another key: the key help comes back, and the session goes on.
    p.send(kUp);
    EXPECT_TRUE(p.waitForText("F1: Ajuda")) << p.row(24);
    p.send("\x1b");
    ASSERT_EQ(p.waitExit(), 0);
    EXPECT_EQ(readFile(folder + "/CLIENTS.DBF"), table) << "the table as it was";
    EXPECT_EQ(readFile(folder + "/CLIENTS.NTX"), index) << "the index as it was";
    EXPECT_NE(p.output().find("No space left"), std::string::npos) << p.output();
  }
}

}  // namespace
}  // namespace kuvo::testing
