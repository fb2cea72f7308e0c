// End-to-end: the real program on a copy of the sample table, read back
// with the engine and an independent reader after every edit.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/pty_program.h"
#include "platform/table/ntx_check.h"
#include "platform/table/ntx_order.h"
#include "platform/table/table.h"
#include "support/table_files.h"

namespace kuvo::testing {
namespace {

const char* kDown = "\x1b[B";
const char* kUp = "\x1b[A";
const char* kRight = "\x1b[C";
const char* kCtrlPgDn = "\x1b[6;5~";
const char* kCtrlPgUp = "\x1b[5;5~";
const char* kF1 = "\x1bOP";

// A copy of the sample table in a scratch folder.
struct Sample {
  ScratchDir dir;
  Sample() {
    for (const char* f : {"CLIENTS.DBF", "CLIENTS.NTX", "CLIENTS.dbt"})
      std::filesystem::copy_file(std::string(KUVO2_SAMPLE_DIR) + "/" + f, dir.path(f));
  }
  PtyProgram run(std::vector<std::string> args) {
    return PtyProgram(args, {.rows = 25, .cols = 80, .workDir = dir.dir().string()});
  }
  std::string path(const char* f) const { return dir.path(f); }
  // The table and index are sound, and read the same through an independent reader.
  void verify() {
    auto t = table::Table::open(path("CLIENTS.DBF"));
    auto report = table::checkNtxIndex(*t, path("CLIENTS.NTX"));
    EXPECT_TRUE(report.ok()) << (report.problems.empty() ? "" : report.problems[0]);
    EXPECT_EQ(canonicalDump(*t), independentDump(path("CLIENTS.DBF")));
  }
};

void key(PtyProgram& p, const char* bytes) {
  p.send(bytes);
  p.settle(0.15);
}

TEST(ProgramE2E, ErrorScreenInCatalanAndSpanish) {
  Sample s;
  {
    PtyProgram p = s.run({"NOFILE.DBF"});
    ASSERT_TRUE(p.waitForText("ERROR D'APERTURA DEL FITXER"));
    p.settle();
    EXPECT_EQ(p.row(4).substr(0, 34), "       ERROR D'APERTURA DEL FITXER");
    EXPECT_NE(p.row(2).find("(c) 1998"), std::string::npos);
    EXPECT_NE(p.row(5).find("Està segur del nom  ?"), std::string::npos);
    EXPECT_NE(p.row(7).find("Sintàxis:   KUVO2 <nom.dbf> [<index.ntx>] [opcions]"), std::string::npos);
    EXPECT_NE(p.row(13).find("CAS   ejecuta EN CASTELLANO"), std::string::npos);
    EXPECT_NE(p.row(15).find("P R E M I  per sortir ..."), std::string::npos);
    EXPECT_EQ(p.bells(), 1);
    p.send(" ");
    ASSERT_EQ(p.waitExit(), 0);
    EXPECT_FALSE(p.altScreen());
    EXPECT_NE(p.screenText().find("ERROR D'APERTURA DEL FITXER"), std::string::npos) << "stays readable";
    EXPECT_NE(p.output().find("NOFILE.DBF: no such file"), std::string::npos);
  }
  {
    PtyProgram p = s.run({"NOFILE.DBF", "CAS"});
    ASSERT_TRUE(p.waitForText("ERROR AL ABRIR EL FICHERO"));
    p.settle();
    EXPECT_NE(p.row(14).find("P U L S E  para salir ..."), std::string::npos);
    EXPECT_EQ(p.screenText().find("CAS   ejecuta"), std::string::npos);
    p.send(" ");
    EXPECT_EQ(p.waitExit(), 0);
  }
  {
    PtyProgram p = s.run({"CLIENTS.DBF", "MISSING.NTX"});  // the table opens, the index does not
    ASSERT_TRUE(p.waitForText("ERROR D'APERTURA DEL FITXER"));
    p.send(" ");
    EXPECT_EQ(p.waitExit(), 0);
    EXPECT_NE(p.output().find("MISSING.NTX"), std::string::npos);
  }
  {
    PtyProgram p = s.run({"CLIENTS.DBF", "bak"});  // lower case: an index name, which fails
    ASSERT_TRUE(p.waitForText("ERROR D'APERTURA DEL FITXER"));
    p.send(" ");
    EXPECT_EQ(p.waitExit(), 0);
  }
}

TEST(ProgramE2E, FrameMovingToTheEndAndTones) {
  Sample s;
  PtyProgram p = s.run({"CLIENTS.DBF", "CLIENTS.NTX"});
  ASSERT_TRUE(p.waitForText("Rec #"));
  p.settle();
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
  key(p, kUp);  // on the first record: a tone, no move
  EXPECT_EQ(p.bells(), bells + 1);
  key(p, kCtrlPgDn);
  key(p, kDown);  // onto the empty row behind the last record, no tone
  EXPECT_EQ(p.bells(), bells + 1);
  EXPECT_NE(p.screenText().find("    301 │"), std::string::npos) << p.screenText();
  key(p, kDown);  // no further: a tone
  EXPECT_EQ(p.bells(), bells + 2);
  key(p, kCtrlPgUp);
  EXPECT_EQ(p.screenText().find("    301 │"), std::string::npos);
  p.send("\x1b");
  ASSERT_EQ(p.waitExit(), 0);
  EXPECT_FALSE(p.altScreen());
}

TEST(ProgramE2E, SearchesAndRefusedKeys) {
  Sample s;
  PtyProgram p = s.run({"CLIENTS.DBF", "CLIENTS.NTX"});
  ASSERT_TRUE(p.waitForText("Rec #"));
  p.settle();
  key(p, kRight);  // NOM
  key(p, "\x1bp");  // ALT+P: the search bar opens with "P"
  EXPECT_NE(p.row(23).find("Buscar: P"), std::string::npos) << p.row(23);
  EXPECT_NE(p.row(23).find("< ESC > per SORTIR"), std::string::npos);
  EXPECT_EQ(p.attrAt(23, 40), 0x4E);  // GR+/R key label
  EXPECT_EQ(p.charAt(22, 0), U'╔');
  key(p, "e\r");  // "PE": the first PEÑA
  std::string screen = p.screenText();
  EXPECT_EQ(screen.find("Buscar:"), std::string::npos);
  // The current row (the highlighted cell) starts with "Pe".
  bool found = false;
  for (int r = 4; r < 22; ++r)
    if (p.attrAt(r, 24) == 0x31) found = p.row(r).find("│ PEÑA") != std::string::npos;
  EXPECT_TRUE(found) << screen;
  const int bells = p.bells();
  key(p, "\x1bz");  // ALT+Z: no name starts with Z: the end position
  p.send("\x1b");   // ESC in the prompt still searches
  p.settle(0.3);
  EXPECT_EQ(p.bells(), bells);
  key(p, kRight);
  key(p, kRight);  // SALDO, a number
  key(p, "\x1b" "a");  // ALT+A on a number: refused with one beep
  EXPECT_EQ(p.bells(), bells + 1);
  key(p, "\x1b" "5");  // ALT+5 on a number: the five-position prompt
  EXPECT_NE(p.row(23).find("Buscar: 5"), std::string::npos) << p.row(23);
  key(p, "\r");
  key(p, kRight);  // ALTA, a date
  key(p, "\x1b" "1");  // ALT+1: day 1, this month and year pre-filled
  std::string prompt = p.row(23);
  EXPECT_NE(prompt.find("Buscar: 1 -"), std::string::npos) << prompt;
  EXPECT_EQ(prompt.substr(prompt.find("Buscar: ") + 8 + 5, 1), "-");
  key(p, "\r");
  EXPECT_EQ(p.bells(), bells + 1);  // searches make no sound
  p.send("\x1b");
  ASSERT_EQ(p.waitExit(), 0);
}

TEST(ProgramE2E, EditAppendAndKeyChange) {
  Sample s;
  {
    PtyProgram p = s.run({"CLIENTS.DBF", "CLIENTS.NTX"});
    ASSERT_TRUE(p.waitForText("Rec #"));
    p.settle();
    key(p, kRight);     // NOM, the index key
    key(p, "\r");       // edit in place
    key(p, "\x19");     // Ctrl+Y: clear
    key(p, "ZZ TOP");
    key(p, "\r");       // the record moves to the end of the index order
    key(p, kCtrlPgDn);
    EXPECT_NE(p.screenText().find("ZZ TOP"), std::string::npos) << p.screenText();
    key(p, kDown);      // onto the empty row
    key(p, "\r");       // append and edit
    key(p, "AAA NEW");
    key(p, kDown);      // leaving with Down stores and moves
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
  ASSERT_TRUE(p.waitForText("Rec #"));
  p.settle();
  std::string before = p.screenText();
  key(p, kF1);
  EXPECT_NE(p.screenText().find("K U V O / 2   *. D B F"), std::string::npos);
  EXPECT_NE(p.screenText().find("RECUERDE REINDEXAR"), std::string::npos);
  key(p, " ");
  EXPECT_EQ(p.screenText(), before);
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
  ASSERT_TRUE(a.waitForText("Rec #"));
  ASSERT_TRUE(b.waitForText("Rec #"));
  a.settle();
  b.settle();
  key(a, kRight);  // NOM
  key(a, "\r");
  key(a, "\x19");  // Ctrl+Y
  key(a, "ZORRO");
  key(a, "\r");
  // B, waiting for a key, shows A's store within a second or so.
  EXPECT_TRUE(b.waitUntil([&] { return b.row(4).find("ZORRO") != std::string::npos; }, 3.0)) << b.row(4);
  key(b, kRight);
  key(b, "\r");
  EXPECT_NE(b.row(4).find("ZORRO"), std::string::npos) << "the edit opens on what the file holds: " << b.row(4);
  key(b, "\x1b[F");  // End
  key(b, "X");
  key(b, "\r");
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
  ASSERT_TRUE(p.waitForText("Rec #"));
  p.settle();
  for (int i = 0; i < 3; ++i) key(p, kRight);  // SALDO N(10,2)
  key(p, "\r");
  key(p, "1.5");
  key(p, "\r");
  EXPECT_NE(p.row(4).find("      1.50"), std::string::npos) << p.row(4);
  key(p, "\r");
  key(p, "12-5");
  key(p, "\r");  // not a number: a tone, and the edit stays open
  EXPECT_GE(p.bells(), 1);
  key(p, "\x1b");
  key(p, "\x1b");
  ASSERT_EQ(p.waitExit(), 0);
  auto t = table::Table::open(s.path("CLIENTS.DBF"));
  t->goTo(1);
  EXPECT_EQ(std::string(t->rawField(4)), "      1.50");
}

}  // namespace
}  // namespace kuvo::testing
