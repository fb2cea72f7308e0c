// End-to-end: the real program on a copy of the sample table, read back
// with the engine and an independent reader after every edit.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/browse_screen.h"
#include "e2e/pty_program.h"
#include "e2e/sample_copy.h"
#include "platform/ntx/ntx_check.h"
#include "platform/ntx/ntx_order.h"
#include "platform/dbf/table.h"
#include "support/table_files.h"

namespace kuvo::testing {
namespace {


// A copy of the sample table, checked after the program has run.
struct Sample : SampleCopy {
  // The table and index are sound, and read the same through an independent reader.
  void verify() {
    auto t = table::Table::open(path("CLIENTS.DBF"));
    auto report = table::checkNtxIndex(*t, path("CLIENTS.NTX"));
    EXPECT_TRUE(report.ok()) << (report.problems.empty() ? "" : report.problems[0]);
    EXPECT_EQ(canonicalDump(*t), independentDump(path("CLIENTS.DBF")));
  }
};

TEST(ProgramE2E, ErrorScreenInCatalanAndSpanish) {
  Sample s;
  // The four run at once; each error screen sounds its tone in real time.
  PtyProgram catalan = s.run({"NOFILE.DBF"});
  PtyProgram spanish = s.run({"NOFILE.DBF", "CAS"});
  PtyProgram noIndex = s.run({"CLIENTS.DBF", "MISSING.NTX"});  // the table opens, the index does not
  PtyProgram lowerCase = s.run({"CLIENTS.DBF", "bak"});        // lower case: an index name, which fails
  {
    PtyProgram& p = catalan;
    ASSERT_TRUE(p.waitForText("P R E M I  per sortir ..."));
    EXPECT_EQ(p.row(4).substr(0, 34), "       ERROR D'APERTURA DEL FITXER");
    EXPECT_NE(p.row(2).find("(c) 1998"), std::string::npos);
    EXPECT_NE(p.row(5).find("Està segur del nom  ?"), std::string::npos);
    EXPECT_NE(p.row(7).find("Sintàxis:   KUVO2 <nom.dbf> [<index.ntx>] [opcions]"), std::string::npos);
    EXPECT_NE(p.row(13).find("CAS   ejecuta EN CASTELLANO"), std::string::npos);
    EXPECT_NE(p.row(15).find("P R E M I  per sortir ..."), std::string::npos);
    p.send(" ");
    ASSERT_EQ(p.waitExit(), 1) << "nothing was opened";
    EXPECT_EQ(p.bells(), 1);
    EXPECT_FALSE(p.altScreen());
    EXPECT_NE(p.screenText().find("ERROR D'APERTURA DEL FITXER"), std::string::npos) << "stays readable";
    EXPECT_NE(p.output().find("NOFILE.DBF: no such file"), std::string::npos);
  }
  {
    PtyProgram& p = spanish;
    ASSERT_TRUE(p.waitForText("P U L S E  para salir ..."));
    EXPECT_NE(p.row(14).find("P U L S E  para salir ..."), std::string::npos);
    EXPECT_EQ(p.screenText().find("CAS   ejecuta"), std::string::npos);
    p.send(" ");
    EXPECT_EQ(p.waitExit(), 1);
  }
  for (PtyProgram* p : {&noIndex, &lowerCase}) {
    ASSERT_TRUE(p->waitForText("ERROR D'APERTURA DEL FITXER"));
    p->send(" ");
    EXPECT_EQ(p->waitExit(), 1);
  }
  EXPECT_NE(noIndex.output().find("MISSING.NTX"), std::string::npos);
}

TEST(ProgramE2E, FrameMovingToTheEndAndTones) {
  Sample s;
  PtyProgram p = s.run({"CLIENTS.DBF", "CLIENTS.NTX"});
  ASSERT_TRUE(waitForBrowse(p));
  EXPECT_NE(p.row(0).find("(c) 1998"), std::string::npos);
  EXPECT_EQ(p.row(0).substr(0, 5), "     ");
  EXPECT_EQ(p.attrAt(0, 0), 0x1E);   // GR+/B title line
  EXPECT_EQ(p.charAt(1, 0), U'░');
  EXPECT_EQ(p.attrAt(1, 0), 0x30);   // the desk, N/BG
  EXPECT_EQ(p.attrAt(3, 74), 0x07);  // the shadow, W/N
  EXPECT_EQ(p.charAt(3, 74), U'░');
  EXPECT_NE(p.row(24).find("F1: Ajuda, CURSOR ←↕→ per moure's"), std::string::npos);
  EXPECT_EQ(p.attrAt(24, 0), 0x4F);
  EXPECT_EQ(p.charAt(2, 7), U'R');  // "  Rec #" from column 5
  const int bells = p.bells();
  ASSERT_TRUE(sendAndWaitForBells(p, kUp, 1));  // on the first record: a tone, no move
  EXPECT_TRUE(p.waitUntil([&] { return currentCell(p).row == kFirstGridRow; }));
  const int lastRow = kLastGridRow;
  p.send(kCtrlPgDn);
  ASSERT_TRUE(p.waitUntil([&] { return currentCell(p).row == lastRow; })) << p.screenText();
  // Onto the empty row behind the last record: no tone.
  ASSERT_TRUE(sendAndWaitForText(p, kDown, "    301 │")) << p.screenText();
  ASSERT_TRUE(sendAndWaitForBells(p, kDown, 1));  // no further: a tone
  EXPECT_EQ(p.bells(), bells + 2) << "one tone on the first record, one past the empty row";
  ASSERT_TRUE(sendAndWaitForText(p, kCtrlPgUp, "    301 │", false));
  p.send("\x1b");
  ASSERT_EQ(p.waitExit(), 0);
  EXPECT_FALSE(p.altScreen());
}

TEST(ProgramE2E, SearchesAndRefusedKeys) {
  Sample s;
  PtyProgram p = s.run({"CLIENTS.DBF", "CLIENTS.NTX"});
  ASSERT_TRUE(waitForBrowse(p));
  ASSERT_TRUE(moveToColumn(p, kRight, "NOM"));
  ASSERT_TRUE(sendAndWaitForText(p, "\x1bp", "Buscar: P"));  // ALT+P: the search bar opens with "P"
  EXPECT_NE(p.row(23).find("Buscar: P"), std::string::npos) << p.row(23);
  EXPECT_NE(p.row(23).find("< ESC > per SORTIR"), std::string::npos);
  EXPECT_EQ(p.attrAt(23, 40), 0x4E);  // GR+/R key label
  EXPECT_EQ(p.charAt(22, 0), U'╔');
  // "PE": the first PEÑA is the current cell once the prompt is gone.
  ASSERT_TRUE(sendAndWaitForText(p, "e\r", "Buscar:", false));
  ASSERT_TRUE(p.waitUntil([&] { return currentCell(p).text.rfind("PEÑA", 0) == 0; })) << p.screenText();
  const int bells = p.bells();
  ASSERT_TRUE(sendAndWaitForText(p, "\x1bz", "Buscar: Z"));  // ALT+Z: no name starts with Z
  // ESC in the prompt still searches: the end position, the empty row.
  ASSERT_TRUE(sendAndWaitForText(p, "\x1b", "Buscar:", false));
  ASSERT_TRUE(p.waitUntil([&] { return currentCell(p).text.empty(); })) << p.screenText();
  ASSERT_TRUE(moveToColumn(p, kRight, "POBLACIO"));
  ASSERT_TRUE(moveToColumn(p, kRight, "SALDO"));  // a number
  EXPECT_EQ(p.bells(), bells) << "searching made no sound";
  ASSERT_TRUE(sendAndWaitForBells(p, "\x1b" "a", 1));  // ALT+A on a number: refused with one beep
  ASSERT_TRUE(sendAndWaitForText(p, "\x1b" "5", "Buscar: 5"));  // ALT+5 on a number: the five-position prompt
  ASSERT_TRUE(sendAndWaitForText(p, "\r", "Buscar:", false));
  ASSERT_TRUE(moveToColumn(p, kRight, "ALTA"));  // a date
  ASSERT_TRUE(sendAndWaitForText(p, "\x1b" "1", "Buscar: 1 -"));  // ALT+1: day 1, this month and year pre-filled
  std::string prompt = p.row(23);
  EXPECT_EQ(prompt.substr(prompt.find("Buscar: ") + 8 + 5, 1), "-");
  ASSERT_TRUE(sendAndWaitForText(p, "\r", "Buscar:", false));
  ASSERT_TRUE(moveToColumn(p, kLeft, "SALDO"));  // output that comes after any tone of the search
  EXPECT_EQ(p.bells(), bells + 1);  // searches make no sound
  p.send("\x1b");
  ASSERT_EQ(p.waitExit(), 0);
}

TEST(ProgramE2E, EditAppendAndKeyChange) {
  Sample s;
  {
    PtyProgram p = s.run({"CLIENTS.DBF", "CLIENTS.NTX"});
    ASSERT_TRUE(waitForBrowse(p));
    ASSERT_TRUE(moveToColumn(p, kRight, "NOM"));  // the index key
    const std::string old = currentCell(p).text;
    ASSERT_TRUE(sendAndWaitForEdit(p, "\r", true));  // edit in place
    ASSERT_TRUE(sendAndWaitForText(p, "\x19", old, false));  // Ctrl+Y: clear
    ASSERT_TRUE(sendAndWaitForText(p, "ZZ TOP", "ZZ TOP"));
    // The record moves to the end of the index order.
    ASSERT_TRUE(sendAndWaitForEdit(p, "\r", false));
    p.send(kCtrlPgDn);
    ASSERT_TRUE(p.waitUntil([&] { return currentCell(p).text == "ZZ TOP"; })) << p.screenText();
    p.send(kDown);  // onto the empty row
    ASSERT_TRUE(p.waitUntil([&] { return currentCell(p).text.empty(); })) << p.screenText();
    ASSERT_TRUE(sendAndWaitForEdit(p, "\r", true));  // append and edit
    ASSERT_TRUE(sendAndWaitForText(p, "AAA NEW", "AAA NEW"));
    ASSERT_TRUE(sendAndWaitForEdit(p, kDown, false));  // leaving with Down stores and moves
    p.send("\x1b");
    ASSERT_EQ(p.waitExit(), 0);
  }
  s.verify();
  auto t = table::Table::open(s.path("CLIENTS.DBF"));
  EXPECT_EQ(t->recordCount(), 301u);
  t->goTo(301);
  EXPECT_EQ(std::string(t->rawField(2)).substr(0, 7), "AAA NEW");
  t->setOrder(table::openNtxIndex(*t, s.path("CLIENTS.NTX")));
  t->goTop();
  EXPECT_EQ(t->recno(), 301u);
  t->goBottom();
  EXPECT_EQ(std::string(t->rawField(2)).substr(0, 6), "ZZ TOP");
}

TEST(ProgramE2E, HelpAndBack) {
  Sample s;
  PtyProgram p = s.run({"CLIENTS.DBF", "CLIENTS.NTX", "CAS"});
  ASSERT_TRUE(waitForBrowse(p));
  std::string before = p.screenText();
  ASSERT_TRUE(sendAndWaitForText(p, kF1, "P U L S E   T E C L A"));  // the help's last line
  EXPECT_NE(p.screenText().find("K U V O / 2   *. D B F"), std::string::npos);
  EXPECT_NE(p.screenText().find("RECUERDE REINDEXAR"), std::string::npos);
  p.send(" ");
  EXPECT_TRUE(p.waitUntil([&] { return p.screenText() == before; })) << p.screenText();
  p.send("\x1b");
  ASSERT_EQ(p.waitExit(), 0);
}

TEST(ProgramE2E, BackupInIndexOrder) {
  Sample s;
  PtyProgram p = s.run({"CLIENTS.DBF", "CLIENTS.NTX", "BAK"});
  ASSERT_TRUE(p.waitForText("Rec #"));
  p.send("\x1b");
  ASSERT_EQ(p.waitExit(), 0);
  auto original = table::Table::open(s.path("CLIENTS.DBF"));
  original->setOrder(table::openNtxIndex(*original, s.path("CLIENTS.NTX")));
  auto backup = table::Table::open(s.path("CLIENTS.bak"));
  EXPECT_EQ(backup->recordCount(), 300u);
  backup->goTop();
  for (original->goTop(); !original->eof(); original->skip(1), backup->skip(1))
    ASSERT_EQ(std::string(backup->rawField(2)), std::string(original->rawField(2)));
  EXPECT_EQ(independentDump(s.path("CLIENTS.bak")).substr(0, 20), canonicalDump(*backup).substr(0, 20));
}

TEST(ProgramE2E, BackupThatWouldReplaceTheTableIsRefused) {
  Sample s;
  std::filesystem::rename(s.path("CLIENTS.DBF"), s.path("OLD.bak"));
  std::filesystem::rename(s.path("CLIENTS.dbt"), s.path("OLD.dbt"));
  const std::string before = readFile(s.path("OLD.bak"));
  PtyProgram p = s.run({"OLD.bak", "BAK"});
  auto status = p.waitExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 1);
  EXPECT_FALSE(p.altScreen());
  EXPECT_NE(p.output().find("OLD.bak: this is a file of the open table"), std::string::npos) << p.output();
  EXPECT_EQ(readFile(s.path("OLD.bak")), before);
}

TEST(ProgramE2E, BackupThatWouldReplaceTheOpenIndexIsRefused) {
  Sample s;
  std::filesystem::rename(s.path("CLIENTS.NTX"), s.path("CLIENTS.bak"));
  const std::string index = readFile(s.path("CLIENTS.bak"));
  const std::string table = readFile(s.path("CLIENTS.DBF"));
  PtyProgram p = s.run({"CLIENTS.DBF", "CLIENTS.bak", "BAK"});
  auto status = p.waitExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 1);
  EXPECT_FALSE(p.altScreen());
  EXPECT_NE(p.output().find("CLIENTS.bak: this is a file of the open table or index"), std::string::npos) << p.output();
  EXPECT_EQ(readFile(s.path("CLIENTS.bak")), index);
  EXPECT_EQ(readFile(s.path("CLIENTS.DBF")), table);
}

TEST(ProgramE2E, TwoProgramsEditingOneRecordLoseNothing) {
  // B's screen still shows record 1 as it was when A stores a new name
  // into it; B then edits the name: B's change is made to A's name.
  Sample s;
  PtyProgram a = s.run({"CLIENTS.DBF"});
  PtyProgram b = s.run({"CLIENTS.DBF"});
  ASSERT_TRUE(waitForBrowse(a));
  ASSERT_TRUE(waitForBrowse(b));
  ASSERT_TRUE(moveToColumn(a, kRight, "NOM"));
  ASSERT_TRUE(sendAndWaitForEdit(a, "\r", true));
  ASSERT_TRUE(sendAndWaitForEdit(a, "\x19" "ZORRO\r", false));  // Ctrl+Y, the new name, Enter
  ASSERT_TRUE(a.waitUntil([&] { return currentCell(a).text == "ZORRO"; })) << a.screenText();
  // B, waiting for a key, shows A's store within a second or so.
  EXPECT_TRUE(b.waitUntil([&] { return b.row(4).find("ZORRO") != std::string::npos; }, 3.0)) << b.row(4);
  ASSERT_TRUE(moveToColumn(b, kRight, "NOM"));
  ASSERT_TRUE(sendAndWaitForEdit(b, "\r", true));
  EXPECT_NE(b.row(4).find("ZORRO"), std::string::npos) << "the edit opens on what the file holds: " << b.row(4);
  ASSERT_TRUE(sendAndWaitForEdit(b, "\x1b[F" "X\r", false));  // End, X, Enter
  EXPECT_TRUE(b.waitUntil([&] { return currentCell(b).text == "ZORROX"; })) << b.screenText();
  a.send("\x1b");
  b.send("\x1b");
  ASSERT_EQ(a.waitExit(), 0);
  ASSERT_EQ(b.waitExit(), 0);
  auto t = table::Table::open(s.path("CLIENTS.DBF"));
  t->goTo(1);
  EXPECT_EQ(std::string(t->rawField(2)).substr(0, 7), "ZORROX ");
  EXPECT_EQ(canonicalDump(*t), independentDump(s.path("CLIENTS.DBF")));
}

TEST(ProgramE2E, ANumberIsStoredAsTypedAndShownAsStored) {
  Sample s;
  PtyProgram p = s.run({"CLIENTS.DBF"});
  ASSERT_TRUE(waitForBrowse(p));
  ASSERT_TRUE(moveToColumn(p, "\x1b[C\x1b[C\x1b[C", "SALDO"));  // N(10,2)
  ASSERT_TRUE(sendAndWaitForEdit(p, "\r", true));
  ASSERT_TRUE(sendAndWaitForEdit(p, "1.5\r", false));
  EXPECT_TRUE(p.waitUntil([&] { return currentCell(p).text == "1.50"; })) << p.row(4);
  EXPECT_NE(p.row(4).find("      1.50"), std::string::npos) << p.row(4);
  ASSERT_TRUE(sendAndWaitForEdit(p, "\r", true));
  ASSERT_TRUE(sendAndWaitForBells(p, "12-5\r", 1));  // not a number: a tone
  EXPECT_TRUE(p.cursorVisible()) << "the edit stays open";
  ASSERT_TRUE(sendAndWaitForEdit(p, "\x1b", false));
  p.send("\x1b");
  ASSERT_EQ(p.waitExit(), 0);
  auto t = table::Table::open(s.path("CLIENTS.DBF"));
  t->goTo(1);
  EXPECT_EQ(std::string(t->rawField(4)), "      1.50");
}

}  // namespace
}  // namespace kuvo::testing
