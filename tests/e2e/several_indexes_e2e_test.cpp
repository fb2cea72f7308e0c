// The real program with several indexes named on its command line: edits,
// key changes and appends through its screen reach every index, and an
// index of another table is refused at the start.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/browse_screen.h"
#include "e2e/sample_copy.h"
#include "platform/dbf/create_table.h"
#include "platform/dbf/table.h"
#include "platform/ntx/ntx_build.h"
#include "platform/ntx/ntx_check.h"
#include "platform/ntx/ntx_order.h"
#include "support/table_files.h"

namespace kuvo::testing {
namespace {

// The sample with two more indexes: on the balance, and on the town and
// name together.
struct ThreeIndexes : SampleCopy {
  ThreeIndexes() {
    auto t = table::Table::open(path("CLIENTS.DBF"));
    table::createNtxIndex(*t, "SALDO", path("SALDO.NTX"), false);
    table::createNtxIndex(*t, "POBLACIO + NOM", path("POBL.ntx"), false);
  }
  std::vector<std::string> indexes() const { return {path("CLIENTS.NTX"), path("SALDO.NTX"), path("POBL.ntx")}; }
  // Every index sound, and each listing `records` keys.
  void expectSound(std::uint32_t records) const {
    for (const std::string& index : indexes()) {
      auto t = table::Table::open(path("CLIENTS.DBF"));
      const table::CheckReport report = table::checkNtxIndex(*t, index);
      EXPECT_TRUE(report.ok()) << index << ": " << (report.problems.empty() ? "" : report.problems.front());
      t->setOrder(table::openNtxIndex(*t, index));
      std::uint32_t listed = 0;
      for (t->goTop(); !t->eof(); t->skip(1)) ++listed;
      EXPECT_EQ(listed, records) << index;
    }
  }
  // The first record, in `index`'s order.
  std::uint32_t first(const std::string& index) const {
    auto t = table::Table::open(path("CLIENTS.DBF"));
    t->setOrder(table::openNtxIndex(*t, index));
    t->goTop();
    return t->recno();
  }
};

TEST(SeveralIndexesE2E, EditsKeyChangesAndAppendsReachEveryIndex) {
  ThreeIndexes s;
  PtyProgram p = s.run({"CLIENTS.DBF", "CLIENTS.NTX", "SALDO.NTX", "POBL.ntx"});
  ASSERT_TRUE(waitForBrowse(p)) << p.screenText();
  // The first row's name becomes the last name of all: it moves in the
  // name index and in the town-and-name index.
  ASSERT_TRUE(moveToColumn(p, kRight, "NOM"));
  ASSERT_TRUE(sendAndWaitForEdit(p, "\r", true));
  ASSERT_TRUE(sendAndWaitForEdit(p, "\x19" "ZZZ LAST\r", false));
  // A balance lower than any: it moves in the balance index.
  ASSERT_TRUE(moveToColumn(p, kRight, "POBLACIO"));
  ASSERT_TRUE(moveToColumn(p, kRight, "SALDO"));
  ASSERT_TRUE(sendAndWaitForEdit(p, "\r", true));
  ASSERT_TRUE(sendAndWaitForEdit(p, "-99999\r", false));
  // An append on the empty row, given a town that sorts first.
  p.send(kCtrlPgDn);
  ASSERT_TRUE(p.waitUntil([&] { return currentCell(p).row == kLastGridRow; }));
  ASSERT_TRUE(sendAndWaitForText(p, kDown, "    301 │"));
  ASSERT_TRUE(moveToColumn(p, kLeft, "POBLACIO"));
  ASSERT_TRUE(sendAndWaitForEdit(p, "\r", true));
  ASSERT_TRUE(sendAndWaitForEdit(p, "\x19" "AAA\r", false));
  p.send("\x1b");
  ASSERT_EQ(p.waitExit(), 0) << p.screenText();
  s.expectSound(301);
  EXPECT_EQ(s.first(s.path("POBL.ntx")), 301u);
  auto t = table::Table::open(s.path("CLIENTS.DBF"));
  t->goTo(s.first(s.path("SALDO.NTX")));
  EXPECT_EQ(t->fieldValue(4).asNumber(), -99999);
  EXPECT_EQ(std::string(t->rawField(2)).substr(0, 8), "ZZZ LAST");
}

// A lock another program holds on any one of the indexes: in-process, on
// one manual clock (tests/app/foreign_lock_test.cpp).

TEST(SeveralIndexesE2E, AnIndexOfAnotherTableIsRefusedAtTheStart) {
  ThreeIndexes s;
  // An index built on a table of three records with other names.
  table::createTable(s.path("OTHER.DBF"), {{"NOM", 'C', 28}});
  {
    auto t = table::Table::open(s.path("OTHER.DBF"));
    for (const char* name : {"X", "Y", "Z"}) {
      t->appendBlank();
      t->storeField(1, table::Value::text(name));
    }
    table::createNtxIndex(*t, "NOM", s.path("OTHER.NTX"), false);
  }
  const std::string table = readFile(s.path("CLIENTS.DBF"));
  PtyProgram p = s.run({"CLIENTS.DBF", "CLIENTS.NTX", "OTHER.NTX"});
  ASSERT_TRUE(p.waitForText("ERROR D'APERTURA DEL FITXER")) << p.screenText();
  p.send("\r");
  EXPECT_EQ(p.waitExit(), 1);
  EXPECT_NE(p.output().find("OTHER.NTX"), std::string::npos) << p.output();
  EXPECT_NE(p.output().find("another table"), std::string::npos) << p.output();
  EXPECT_EQ(readFile(s.path("CLIENTS.DBF")), table);
}

TEST(SeveralIndexesE2E, AStaleSecondIndexIsToldOnTheBottomRowAndItsKeysAreNotChanged) {
  ThreeIndexes s;
  {
    // Another program appends keeping only the name index.
    auto t = table::Table::open(s.path("CLIENTS.DBF"));
    table::openTableIndexes(*t, "", {s.path("CLIENTS.NTX")});
    for (int i = 0; i < 40; ++i) {
      t->appendBlank();
      t->storeField(2, table::Value::text("NOU " + std::to_string(i)));
      t->unlockRecord();
    }
  }
  const std::string saldo = readFile(s.path("SALDO.NTX"));
  PtyProgram p = s.run({"CLIENTS.DBF", "SALDO.NTX", "CAS"});
  const std::string told = "SALDO.NTX no est\xC3\xA1 al d\xC3\xAD" "a; reh\xC3\xA1" "galo: kuvo2-index reindex CLIENTS.DBF SALDO.NTX";
  ASSERT_TRUE(p.waitForText(told)) << p.screenText();
  // Reading goes on; a key change is refused and the line comes back.
  for (const char* column : {"NOM", "POBLACIO", "SALDO"}) ASSERT_TRUE(moveToColumn(p, kRight, column)) << column;
  ASSERT_TRUE(sendAndWaitForEdit(p, "\r", true));
  EXPECT_TRUE(sendAndWaitForBells(p, "123\r", 1)) << "the key change is refused with a tone";
  ASSERT_TRUE(sendAndWaitForEdit(p, "\x1B", false));
  EXPECT_TRUE(p.waitForText(told)) << p.screenText();
  p.send("\x1B");
  EXPECT_EQ(p.waitExit(), 0);
  EXPECT_EQ(readFile(s.path("SALDO.NTX")), saldo);
  // After the session: which records the index lacks.
  EXPECT_NE(p.output().find("does not list record 301 and the 39 after it"), std::string::npos) << p.output();
}

}  // namespace
}  // namespace kuvo::testing

namespace kuvo::testing {
namespace {

// The table's own indexes beside it that were not named are said once at
// the start, in the interface's language, and fully on standard error;
// another table's index beside it, and the named ones, are not.
TEST(SeveralIndexesE2E, IndexesBesideTheTableAndNotNamedAreToldOnceAtTheStart) {
  ThreeIndexes s;
  ScratchDir other;
  table::createTable(other.path("T.DBF"), {{"CODI_ALTRE", 'C', 8}});
  table::createNtxIndex(*table::Table::open(other.path("T.DBF")), "CODI_ALTRE", s.path("ALTRE.NTX"), false);
  struct Case {
    std::vector<std::string> args;
    const char* bottom;  // the bottom row at the start
    const char* stderrLine;
  } cases[] = {
      {{"CLIENTS.DBF", "CLIENTS.NTX"}, "Tamb\xC3\xA9 al costat de la taula i no es mantenen: POBL.ntx, SALDO.NTX",
       "also beside the table and not kept: POBL.ntx, SALDO.NTX"},
      {{"CLIENTS.DBF", "CLIENTS.NTX", "CAS", "", "SALDO.NTX"},
       "Tambi\xC3\xA9n junto a la tabla y no se mantiene: POBL.ntx", "also beside the table and not kept: POBL.ntx"},
      {{"CLIENTS.DBF", "CLIENTS.NTX", "", "", "SALDO.NTX", "POBL.ntx"}, "F1: Ajuda", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bottom);
    PtyProgram p = s.run(c.args);
    ASSERT_TRUE(p.waitUntil([&] { return p.row(24).find(c.bottom) != std::string::npos; })) << p.row(24);
    EXPECT_EQ(p.row(24).find("ALTRE"), std::string::npos) << "another table's index is not the table's";
    // The next key brings the key help back, and the line does not return.
    p.send(kDown);
    ASSERT_TRUE(p.waitUntil([&] { return p.row(24).find("F1: A") != std::string::npos; })) << p.row(24);
    p.send("\x1b");
    ASSERT_EQ(p.waitExit(), 0);
    if (c.stderrLine) EXPECT_NE(p.output().find(c.stderrLine), std::string::npos) << p.output();
    else EXPECT_EQ(p.output().find("not kept"), std::string::npos) << p.output();
  }
}

}  // namespace
}  // namespace kuvo::testing
