// Tables of the later members through the real program: a Visual FoxPro
// table python3-dbf wrote shows, cell by cell, what the independent
// readers read; values typed into it are read back by both readers, and a
// byte comparison finds nothing else changed; Ctrl+U marks a record; a
// table with an index of another kind says it is only read.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "e2e/browse_screen.h"
#include "e2e/pty_program.h"
#include "platform/dbf/table.h"
#include "support/family_tables.h"
#include "support/table_files.h"

namespace kuvo::testing {
namespace {

constexpr const char* kCtrlHome = "\x1b[1;5H";
constexpr const char* kCtrlU = "\x15";

// The oracle's cells by record and field.
std::map<std::pair<int, std::string>, std::string> cellsByPlace(const std::string& dump) {
  std::map<std::pair<int, std::string>, std::string> cells;
  std::istringstream in(dump);
  std::string line;
  while (std::getline(in, line)) {
    const auto a = line.find('|'), b = line.find('|', a + 1);
    cells[{std::stoi(line.substr(0, a)), line.substr(a + 1, b - a - 1)}] = line.substr(b + 1);
  }
  return cells;
}

// One column right; false at the last one.
bool stepRight(PtyProgram& p) {
  const int col = currentCell(p).col;
  p.send(kRight);
  if (!p.waitUntil([&] { const CurrentCell c = currentCell(p); return c.row >= 0 && c.col != col; }, 1.0)) return false;
  p.settle(0.05);  // a pan redraws every row: read the cell once they all are
  return true;
}

// Moves onto `heading` on the current row, from the first column.
bool toColumn(PtyProgram& p, const std::string& heading) {
  p.send(kCtrlHome);
  if (!p.waitUntil([&] { return currentCell(p).heading == "NAME"; })) return false;  // the first field
  for (int i = 0; i < 12 && currentCell(p).heading != heading; ++i)
    if (!stepRight(p)) break;
  return currentCell(p).heading == heading;
}

bool toRecord(PtyProgram& p, int recno) {
  p.send(kCtrlPgUp);
  if (!p.waitUntil([&] { return currentCell(p).row == kFirstGridRow; })) return false;
  for (int i = 1; i < recno; ++i) p.send(kDown);
  return p.waitUntil([&] { return currentCell(p).row == kFirstGridRow + recno - 1; });
}

TEST(FamilyE2E, AVisualFoxProTableShowsWhatTheIndependentReadersRead) {
  ScratchDir dir;
  ASSERT_TRUE(writeFoxTables(dir.path(""))) << "python3-dbf is needed for this test";
  const auto theirs = cellsByPlace(independentCells(dir.path("vfp.dbf")));
  ASSERT_FALSE(theirs.empty());
  PtyProgram p({"vfp.dbf"}, {.rows = 25, .cols = 80, .workDir = dir.dir().string()});
  ASSERT_TRUE(waitForBrowse(p)) << p.screenText();
  int compared = 0;
  for (int recno = 1; recno <= 4; ++recno) {
    ASSERT_TRUE(toRecord(p, recno));
    p.send(kCtrlHome);
    ASSERT_TRUE(p.waitUntil([&] { return currentCell(p).heading == "NAME"; })) << p.screenText();
    for (int step = 0; step < 10; ++step) {
      const CurrentCell cell = currentCell(p);
      const auto it = theirs.find({recno, cell.heading});
      ASSERT_NE(it, theirs.end()) << "record " << recno << " step " << step << " heading '" << cell.heading << "'\n"
                                  << p.screenText();
      EXPECT_EQ(cell.text, it->second) << "record " << recno << ", " << cell.heading;
      ++compared;
      if (step < 9) {
        ASSERT_TRUE(stepRight(p)) << p.screenText();
      }
    }
  }
  EXPECT_EQ(compared, static_cast<int>(theirs.size()));
  p.send("\x1b");
  EXPECT_EQ(p.waitExit(), 0);
}

TEST(FamilyE2E, WhatIsTypedIsWhatBothReadersReadAndNothingElseChanges) {
  ScratchDir dir;
  ASSERT_TRUE(writeFoxTables(dir.path(""))) << "python3-dbf is needed for this test";
  const std::string path = dir.path("vfp.dbf"), memoPath = dir.path("vfp.fpt");
  const std::string before = readFile(path), memoBefore = readFile(memoPath);
  PtyProgram p({"vfp.dbf"}, {.rows = 25, .cols = 80, .workDir = dir.dir().string()});
  ASSERT_TRUE(waitForBrowse(p));
  struct Edit {
    int recno;
    const char* field;
    const char* typed;
    const char* shown;  // the cell afterwards
  } edits[] = {
      {1, "QTY", "4321", "4321"},
      {1, "PRICE", "-12.5", "-12.5000"},
      {1, "RATIO", "-7", "-7"},
      {1, "SEEN", "311299235958", "31-12-99 23:59:58"},
      {3, "NAME", "Joan", "Joan"},        // null before
      {3, "AMOUNT", "2.25", "2.25"},      // null before
      {4, "BORN", "290224", "29-02-24"},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.field);
    ASSERT_TRUE(toRecord(p, e.recno));
    ASSERT_TRUE(toColumn(p, e.field)) << p.screenText();
    ASSERT_TRUE(sendAndWaitForEdit(p, "\r", true));
    p.send(e.typed);
    ASSERT_TRUE(sendAndWaitForEdit(p, "\r", false));
    EXPECT_TRUE(p.waitUntil([&] { return currentCell(p).text == e.shown; })) << currentCell(p).text;
  }
  // A memo typed into the empty one of record 4 (in the memo window, stored
  // with Ctrl+W), and record 2 deleted.
  ASSERT_TRUE(toRecord(p, 4));
  ASSERT_TRUE(toColumn(p, "NOTES"));
  ASSERT_TRUE(sendAndWaitForEdit(p, "\r", true));
  p.send("typed memo");
  ASSERT_TRUE(sendAndWaitForEdit(p, "\x17", false));
  ASSERT_TRUE(toRecord(p, 2));
  p.send(kCtrlU);
  EXPECT_TRUE(p.waitForText("*2")) << p.screenText();
  EXPECT_EQ(p.bells(), 0);
  p.send("\x1b");
  ASSERT_EQ(p.waitExit(), 0);

  // Both readers read what was typed.
  const std::string readers = runPython(
      "import sys, dbf, dbfread\n"
      "for r in dbfread.DBF(sys.argv[1], encoding='cp437'):\n"
      "    print(r['QTY'], r['PRICE'], r['RATIO'], r['SEEN'], repr(r['NOTES']), r['BORN'])\n"
      // python3-dbf numbers the null bits its own way (one per field): the
      // nulls are read by the Visual FoxPro layout from dbfread's raw flags.
      "sys.path.insert(0, '" KUVO2_SOURCE_DIR "/tests/tools')\n"
      "import null_flags\n"
      "t = dbf.Table(sys.argv[1]); t.open(dbf.READ_ONLY)\n"
      "raw = null_flags.in_file_order(sys.argv[1], dbfread.DBF(sys.argv[1], encoding='cp437', load=True))\n"
      "for r, v, (_, nulls, _) in zip(t, raw, null_flags.null_fields(sys.argv[1])):\n"
      "    show = lambda n: None if n in nulls else v[n]\n"
      "    print(dbf.is_deleted(r), repr(show('NAME')), show('AMOUNT'), r['qty'], r['price'], 'NOTES' in nulls)\n",
      path);
  EXPECT_EQ(readers,
            "4321 -12.5 -7.0 1999-12-31 23:59:58 'vfp memo text' 2001-02-03\n"
            "2147483646 922337203685477.5807 1000000000000000.0 None None None\n"
            "0 0 0.0 None 'typed memo' 2024-02-29\n"
            "False 'Anna' 12.5 4321 -12.5000 False\n"
            "True 'Bernat' -3.5 -2147483647 -922337203685477.5807 False\n"
            "False 'Joan' 2.25 2147483646 922337203685477.5807 True\n"
            "False '' None 0 0.0000 False\n")
      << readers;

  // Byte for byte, only the edited fields, the null flags of record 3,
  // the deleted mark, the new memo's pointer and the header's date changed;
  // the memo file only grew.
  auto t = table::Table::open(path);
  const auto& h = t->header();
  std::vector<std::pair<std::size_t, std::size_t>> allowed = {{1, 3}};
  auto field = [&](int recno, const char* name) {
    const table::FieldDesc& f = t->fieldDesc(t->fieldIndexOf(name));
    const std::size_t at = h.recordOffset(static_cast<std::uint32_t>(recno)) + static_cast<std::size_t>(f.offset);
    allowed.emplace_back(at, at + static_cast<std::size_t>(f.length) - 1);
  };
  for (const Edit& e : edits) field(e.recno, e.field);
  field(4, "NOTES");
  const std::size_t nulls3 = h.recordOffset(3) + static_cast<std::size_t>(h.nullFlagsOffset);
  allowed.emplace_back(nulls3, nulls3 + static_cast<std::size_t>(h.nullFlagsLength) - 1);
  allowed.emplace_back(h.recordOffset(2), h.recordOffset(2));
  const std::string after = readFile(path);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    bool mayChange = false;
    for (const auto& [from, to] : allowed) mayChange = mayChange || (i >= from && i <= to);
    if (!mayChange) {
      ASSERT_EQ(after[i], before[i]) << "byte " << i;
    }
  }
  const std::string memoAfter = readFile(memoPath);
  ASSERT_GT(memoAfter.size(), memoBefore.size());
  EXPECT_EQ(memoAfter.substr(4, memoBefore.size() - 4), memoBefore.substr(4));
}

TEST(FamilyE2E, ADateTimeTypedAsShownIsStoredAsShown) {
  // Separators and the blank typed where the cell shows them, short groups
  // ended by their separator, and digits only: dbfread reads each back.
  ScratchDir dir;
  ASSERT_TRUE(writeFoxTables(dir.path(""))) << "python3-dbf is needed for this test";
  const std::string path = dir.path("vfp.dbf");
  PtyProgram p({"vfp.dbf"}, {.rows = 25, .cols = 80, .workDir = dir.dir().string()});
  ASSERT_TRUE(waitForBrowse(p));
  struct Edit {
    int recno;
    const char* typed;
    const char* shown;
  } edits[] = {
      {1, "29-02-00 12:30:45", "29-02-00 12:30:45"},
      {2, "1-2-03 4:5:6", "01-02-03 04:05:06"},
      {3, "050607080910", "05-06-07 08:09:10"},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.typed);
    ASSERT_TRUE(toRecord(p, e.recno));
    ASSERT_TRUE(toColumn(p, "SEEN")) << p.screenText();
    ASSERT_TRUE(sendAndWaitForEdit(p, "\r", true));
    p.send(e.typed);
    ASSERT_TRUE(sendAndWaitForEdit(p, "\r", false)) << p.screenText();
    EXPECT_TRUE(p.waitUntil([&] { return currentCell(p).text == e.shown; })) << currentCell(p).text;
  }
  EXPECT_EQ(p.bells(), 0);
  p.send("\x1b");
  ASSERT_EQ(p.waitExit(), 0);
  const std::string read = runPython(
      "import sys, dbfread\n"
      "for r in dbfread.DBF(sys.argv[1], encoding='cp437'):\n"
      "    print(r['SEEN'])\n",
      path);
  EXPECT_EQ(read.substr(0, read.find("\n", read.find("\n", read.find("\n") + 1) + 1) + 1),
            "2000-02-29 12:30:45\n2003-02-01 04:05:06\n2007-06-05 08:09:10\n")
      << read;
}

TEST(FamilyE2E, ATableWithAnIndexOfAnotherKindSaysItIsOnlyRead) {
  for (bool spanish : {false, true}) {
    ScratchDir dir;
    ASSERT_TRUE(writeFoxTables(dir.path("")));
    std::string bytes = readFile(dir.path("fox.dbf"));
    bytes[28] = 0x01;  // a structural .cdx
    writeFile(dir.path("fox.dbf"), bytes);
    std::vector<std::string> args = {"fox.dbf"};
    if (spanish) args.push_back("CAS");
    PtyProgram p(args, {.rows = 25, .cols = 80, .workDir = dir.dir().string()});
    const std::string line = spanish ? "Solo lectura: la tabla tiene un índice .cdx que este programa no mantiene"
                                     : "Només lectura: la taula té un índex .cdx que aquest programa no manté";
    ASSERT_TRUE(p.waitForText(line)) << p.screenText();
    EXPECT_EQ(p.row(24).rfind(line, 0), 0u) << p.row(24);
    EXPECT_EQ(p.row(23).find(line), std::string::npos) << "the frame above stays";
    ASSERT_TRUE(sendAndWaitForBells(p, "\r", 1));
    ASSERT_TRUE(sendAndWaitForBells(p, kCtrlU, 1));
    p.send("\x1b");
    ASSERT_EQ(p.waitExit(), 0);
    EXPECT_EQ(readFile(dir.path("fox.dbf")), bytes);
  }
}

// What the table's own files leave unknown is said on the bottom row: a
// lost memo file (its memo cells show <lost> and nothing is stored), and a
// code-page mark that names no code page.
TEST(FamilyE2E, ALostMemoFileAndAnUnknownCodePageMarkAreSaidOnTheBottomRow) {
  ScratchDir dir;
  FamilyTable t;
  t.version = 0x83;
  t.memo = FamilyMemo::kDbase3;
  t.fields = {{"NAME", 'C', 6}, {"NOTES", 'M', 10}};
  t.records = {{"Anna  ", "a memo"}, {"Pere  ", ""}};
  writeFamilyTable(dir.path("lost.dbf"), t);
  std::filesystem::remove(dir.path("lost.dbt"));
  const std::string before = readFile(dir.path("lost.dbf"));
  {
    PtyProgram p({"lost.dbf"}, {.rows = 25, .cols = 80, .workDir = dir.dir().string()});
    // The bottom row in the interface's language, the file as typed from
    // the program's folder; the whole English note on standard error after.
    const std::string said = "Falta el fitxer de memos lost.dbt; la taula nom\u00e9s es llegeix";
    ASSERT_TRUE(p.waitForText(said)) << p.screenText();
    EXPECT_EQ(p.row(24).rfind(said, 0), 0u) << p.row(24);
    ASSERT_TRUE(p.waitForText("<lost>")) << p.screenText();
    ASSERT_TRUE(sendAndWaitForBells(p, "\r", 1));  // nothing can be stored
    p.send("\x1b");
    ASSERT_EQ(p.waitExit(), 0);
    EXPECT_NE(p.output().find("the memo file " + dir.path("lost.dbt") + " is missing"), std::string::npos);
  }
  EXPECT_EQ(readFile(dir.path("lost.dbf")), before);
  EXPECT_FALSE(std::filesystem::exists(dir.path("lost.dbt")));

  FamilyTable marked;
  marked.version = 0x03;
  marked.codePage = 0x9F;
  marked.fields = {{"NAME", 'C', 6}};
  marked.records = {{"Anna  "}};
  writeFamilyTable(dir.path("mark.dbf"), marked);
  PtyProgram p({"mark.dbf"}, {.rows = 25, .cols = 80, .workDir = dir.dir().string()});
  const std::string mark = "Marca de p\u00e0gina de codis desconeguda 0x9F; es llegeix com a 437";
  ASSERT_TRUE(p.waitForText(mark)) << p.screenText();
  EXPECT_EQ(p.row(24).rfind(mark, 0), 0u) << p.row(24);
  p.send("\x1b");
  ASSERT_EQ(p.waitExit(), 0);
}

}  // namespace
}  // namespace kuvo::testing
