// A pack journal is obeyed only for the table's own files: journals
// planted by anyone who may write to a shared folder (names outside the
// folder, "..", links, another table's files, a non-table as the new
// table, an uncommitted line naming the table, random lines) make the open
// refuse, naming the journal, with every file as it was; a journal of
// names relative to the table's folder is finished from any folder; a
// journal that can only be read lets readers read the old set, with a
// notice.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <random>

#include "platform/dbf/pack_journal.h"
#include "platform/dbf/table.h"
#include "support/run_command.h"
#include "support/table_files.h"

namespace kuvo::testing {
namespace {

namespace fs = std::filesystem;
const std::string kTool = KUVO2_TABLE_TOOL;

// A folder `data` with the sample table S (memo, index), another table T
// beside it, a folder `sub`, a file outside the folder, and a non-table
// at the pack's new-table name; every file's bytes kept to compare.
struct PlantScene {
  ScratchDir root;
  std::string data = root.path("data"), outside = root.path("outside.txt");
  PlantScene() {
    fs::create_directories(data + "/sub");
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"CLIENTS.DBF", "S.DBF"}, {"CLIENTS.dbt", "S.dbt"}, {"CLIENTS.NTX", "S.NTX"},
             {"CLIENTS.DBF", "T.DBF"}, {"CLIENTS.dbt", "T.dbt"}})
      fs::copy_file(std::string(KUVO2_SAMPLE_DIR) + "/" + from, data + "/" + to);
    writeFile(outside, "a file outside the table's folder");
    writeFile(data + "/sub/kept.txt", "a file in a folder beside the table");
    writeFile(data + "/.kuvo2-pack-S.DBF", "not a table at all");
  }
  std::string journal() const { return data + "/.kuvo2-pack-S.DBF.journal"; }
  // Every file under the root (the journal aside, and with `packsOwn`
  // false the pack's new files too) with its bytes.
  std::map<std::string, std::string> files(bool packsOwn = true) const {
    std::map<std::string, std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(root.dir()))
      if (e.is_regular_file() && e.path().string() != journal() &&
          (packsOwn || e.path().filename().string().rfind(".kuvo2-pack-", 0) != 0))
        all[e.path().string()] = readFile(e.path().string());
    return all;
  }
  CommandResult info() const { return runCommand(shellQuoted(kTool) + " info " + shellQuoted(data + "/S.DBF")); }
};

// The open refuses, naming the journal and how to look at it; nothing moved.
void expectRefused(const PlantScene& s, const std::map<std::string, std::string>& before, const std::string& what) {
  const CommandResult r = s.info();
  EXPECT_EQ(r.status, 1) << what << "\n" << r.err;
  EXPECT_NE(r.err.find(s.journal()), std::string::npos) << what << "\n" << r.err;
  EXPECT_NE(r.err.find("nothing was changed"), std::string::npos) << what << "\n" << r.err;
  EXPECT_TRUE(s.files() == before) << what;
  EXPECT_TRUE(fs::exists(fs::symlink_status(s.journal()))) << what << ": the journal was left in place";
}

TEST(PackJournal, APlantedJournalIsRefusedWithEveryFileAsItWas) {
  const std::string head = "kuvo2 pack journal 2\ntable\tS.DBF\nmemo\tS.dbt\nindex\tS.NTX\n";
  struct Case {
    const char* what;
    std::function<std::string(const PlantScene&)> journal;
  } cases[] = {
      {"an absolute name outside the folder",
       [&](const PlantScene& s) { return head + s.outside + "\tS.DBF\ncommit\n"; }},
      {"a new file outside the folder",
       [&](const PlantScene&) { return head + "../outside.txt\tS.dbt\ncommit\n"; }},
      {"a target outside the folder",
       [&](const PlantScene&) { return head + ".kuvo2-pack-S.dbt\t../outside.txt\ncommit\n"; }},
      {"a folder moved", [&](const PlantScene&) { return head + "sub\tS.NTX\ncommit\n"; }},
      {"another table's files", [&](const PlantScene&) { return head + ".kuvo2-pack-T.DBF\tT.DBF\ncommit\n"; }},
      {"another table named", [&](const PlantScene&) { return std::string("kuvo2 pack journal 2\ntable\tT.DBF\ncommit\n"); }},
      {"a non-table as the new table", [&](const PlantScene&) { return head + ".kuvo2-pack-S.DBF\tS.DBF\ncommit\n"; }},
      {"an uncommitted line that would remove the table",
       [&](const PlantScene&) { return head + "S.DBF\tS.dbt\n"; }},
      {"a memo that is not the table's", [&](const PlantScene&) { return std::string("kuvo2 pack journal 2\ntable\tS.DBF\nmemo\tT.dbt\n"); }},
      {"an index line naming the table", [&](const PlantScene&) { return std::string("kuvo2 pack journal 2\ntable\tS.DBF\nindex\tS.DBF\n"); }},
      {"a journal of the old form with full paths",
       [&](const PlantScene& s) { return "kuvo2 pack journal 1\n" + s.data + "/.kuvo2-pack-S.DBF\t" + s.data + "/S.DBF\ncommit\n"; }},
  };
  for (const Case& c : cases) {
    PlantScene s;
    const auto before = s.files();
    writeFile(s.journal(), c.journal(s));
    expectRefused(s, before, c.what);
  }
}

TEST(PackJournal, ALinkAFifoOrAFolderAtTheJournalsNameIsRefused) {
  struct Case {
    const char* what;
    std::function<void(const PlantScene&)> plant;
  } cases[] = {
      {"a symbolic link to a journal elsewhere",
       [](const PlantScene& s) {
         writeFile(s.root.path("elsewhere"), "kuvo2 pack journal 2\ntable\tS.DBF\nS.DBF\tS.dbt\n");
         fs::create_symlink(s.root.path("elsewhere"), s.journal());
       }},
      {"a FIFO", [](const PlantScene& s) { ASSERT_EQ(::mkfifo(s.journal().c_str(), 0644), 0); }},
      {"a folder", [](const PlantScene& s) { fs::create_directory(s.journal()); }},
  };
  for (const Case& c : cases) {
    PlantScene s;
    c.plant(s);
    const auto before = s.files();
    expectRefused(s, before, c.what);
  }
}

TEST(PackJournal, RandomJournalsNeverTouchAFileOtherThanAPacksOwn) {
  const std::vector<std::string> words = {
      "kuvo2 pack journal 2", "kuvo2 pack journal 1", "table\tS.DBF", "table\tT.DBF", "memo\tS.dbt", "memo\tT.dbt",
      "index\tS.NTX", "index\t../S.NTX", ".kuvo2-pack-S.DBF\tS.DBF", ".kuvo2-pack-S.dbt\tS.dbt", "S.DBF\tS.dbt",
      "S.dbt\tS.DBF", "sub\tS.NTX", ".kuvo2-pack-T.DBF\tT.DBF", "../outside.txt\tS.DBF", "/etc/passwd\tS.DBF",
      "commit", "", "garbage", "\t", ".kuvo2-pack-S.NTX\tS.NTX", "S.NTX\t.kuvo2-pack-S.NTX", "T.DBF\tS.DBF"};
  std::mt19937 random(20261217);
  PlantScene s;
  const auto before = s.files(false);
  int refused = 0;
  for (int n = 0; n < 300; ++n) {
    writeFile(s.data + "/.kuvo2-pack-S.DBF", "not a table at all");
    std::string journal;
    const int lines = 1 + static_cast<int>(random() % 7);
    for (int i = 0; i < lines; ++i) journal += words[random() % words.size()] + (random() % 10 == 0 ? "" : "\n");
    writeFile(s.journal(), journal);
    const CommandResult r = s.info();
    SCOPED_TRACE(journal);
    // Whatever it says, the table and every file that is not a pack's own
    // new file are as they were.
    ASSERT_TRUE(s.files(false) == before);
    if (r.status != 0) {
      ++refused;
      ASSERT_NE(r.err.find(s.journal()), std::string::npos) << r.err;
      ASSERT_TRUE(fs::exists(s.journal()));
    }
    std::error_code ec;
    fs::remove(s.journal(), ec);
  }
  EXPECT_GT(refused, 250);
}

TEST(PackJournal, AJournalOfAStoppedPackIsFinishedFromAnyFolder) {
  // What a pack run as "kuvo2-table pack data/S" leaves when stopped
  // between its renames: the memo renamed, the table not yet.
  PlantScene s;
  const std::string packed = readFile(s.data + "/T.DBF");
  fs::rename(s.data + "/T.DBF", s.data + "/.kuvo2-pack-S.DBF");
  fs::remove(s.data + "/T.dbt");
  writeFile(s.journal(), "kuvo2 pack journal 2\ntable\tS.DBF\nmemo\tS.dbt\n.kuvo2-pack-S.dbt\tS.dbt\n"
                         ".kuvo2-pack-S.DBF\tS.DBF\ncommit\n");
  const CommandResult r = runCommand("cd " + shellQuoted(s.data + "/sub") + " && " + shellQuoted(kTool) + " info ../S");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(readFile(s.data + "/S.DBF") == packed) << "the new table is in place";
  EXPECT_FALSE(fs::exists(s.journal()));
  EXPECT_FALSE(fs::exists(s.data + "/.kuvo2-pack-S.DBF"));
}

TEST(PackJournal, AJournalThatCanOnlyBeReadLetsReadersReadTheOldSet) {
  // Another user runs info where the folder and the journal are not its
  // to change, as on read-only media.
  PlantScene s;
  writeFile(s.data + "/.kuvo2-pack-S.dbt", readFile(s.data + "/S.dbt"));
  writeFile(s.data + "/.kuvo2-pack-S.DBF", readFile(s.data + "/S.DBF"));
  writeFile(s.journal(), "kuvo2 pack journal 2\ntable\tS.DBF\nmemo\tS.dbt\n.kuvo2-pack-S.dbt\tS.dbt\n"
                         ".kuvo2-pack-S.DBF\tS.DBF\ncommit\n");
  const auto before = s.files();
  fs::permissions(s.root.dir(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(s.data, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  for (const auto& e : fs::directory_iterator(s.data))
    if (e.is_regular_file()) fs::permissions(e.path(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  const CommandResult r = runCommand("setpriv --reuid=65534 --regid=65534 --clear-groups " + shellQuoted(kTool) +
                                     " info " + shellQuoted(s.data + "/S.DBF"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("300"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("read as it was before the pack"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(s.journal()));
  const auto after = s.files();
  for (const auto& [path, bytes] : before) EXPECT_TRUE(after.at(path) == bytes) << path;
}

}  // namespace
}  // namespace kuvo::testing
