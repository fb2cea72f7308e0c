// What the user typed is what the file holds, through the real program:
// each field kind typed to its end and one key past it, long numbers
// shown and retyped digit for digit, a search that finds nothing, a
// backup past an unreadable memo, and ALT keys of no classic code.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/browse_screen.h"
#include "e2e/pty_program.h"
#include "e2e/sample_copy.h"
#include "platform/dbf/create_table.h"
#include "platform/values/decimal.h"
#include "platform/files/le.h"
#include "platform/dbf/table.h"
#include "support/table_files.h"

namespace kuvo::testing {
namespace {


std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// Moves right to the column headed `heading` (at most `steps` keys), each
// step waiting until the grid has drawn the move.
bool goToColumn(PtyProgram& p, const std::string& heading, int steps = 12) {
  p.settle(0.1);
  for (int i = 0; i < steps && currentCell(p).heading != heading; ++i) {
    p.send(kRight);
    p.settle(0.1);
  }
  return currentCell(p).heading == heading;
}

// The field's stored bytes as the edit field shows such a value.
std::string storedAsShown(char type, const std::string& stored) {
  if (type != 'D') return trimmed(stored);
  if (trimmed(stored).empty()) return "-  -";
  return stored.substr(6, 2) + "-" + stored.substr(4, 2) + "-" + stored.substr(2, 2);
}

TEST(StoredValuesE2E, EachFieldTypedToItsEndAndOneKeyPast) {
  struct Case {
    table::FieldSpec field;
    const char* typed;
    const char* stored;  // the field's bytes afterwards
    int tones;           // while typing
    bool refusedAtEnter = false;
  } cases[] = {
      {{"C3", 'C', 3}, "abcd", "abc", 1},
      {{"N8", 'N', 8, 0}, "123456789", "12345678", 1},
      {{"N2", 'N', 2, 0}, "-12", "-1", 1},
      {{"N1", 'N', 1, 0}, "-3", " ", 1, true},  // "-" alone is no number: Enter refuses it too
      {{"N103", 'N', 10, 3}, "1.0005", "     1.000", 1},
      {{"N82", 'N', 8, 2}, "1.234", "    1.23", 1},
      {{"D8", 'D', 8}, "0102031", "20030201", 1},
      {{"N80", 'N', 8, 0}, "12.", "      12", 1},       // no decimals: the point is refused
      {{"N82B", 'N', 8, 2}, "1x.2.3", "    1.23", 2},  // a letter and a second point
      {{"L1", 'L', 1}, "qt", "T", 1},
  };
  ScratchDir dir;
  std::vector<table::FieldSpec> fields;
  for (const Case& c : cases) fields.push_back(c.field);
  const std::string path = dir.path("ENDS.DBF");
  table::createTable(path, fields);
  {
    auto t = table::Table::open(path);
    for (std::size_t i = 0; i < std::size(cases); ++i) t->appendBlank();
  }
  PtyProgram p({"ENDS.DBF"}, {.rows = 25, .cols = 80, .workDir = dir.dir().string()});
  ASSERT_TRUE(waitForBrowse(p));
  std::vector<std::string> shown;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.field.name);
    // Record i + 1, in the case's column.
    p.send(kCtrlPgUp);
    ASSERT_TRUE(p.waitUntil([&] { return currentCell(p).row == kFirstGridRow; }));
    for (std::size_t k = 0; k < i; ++k) p.send(kDown);
    ASSERT_TRUE(p.waitUntil([&] { return currentCell(p).row == kFirstGridRow + static_cast<int>(i); }));
    ASSERT_TRUE(goToColumn(p, c.field.name)) << p.screenText();
    const CurrentCell cell = currentCell(p);
    ASSERT_TRUE(sendAndWaitForEdit(p, "\r", true));
    ASSERT_TRUE(sendAndWaitForBells(p, c.typed, c.tones)) << p.bells();
    p.settle(0.2);
    shown.push_back(trimmed(screenSpan(p, cell.row, cell.col, cell.col + cell.width)));
    if (c.refusedAtEnter) {
      ASSERT_TRUE(sendAndWaitForBells(p, "\r", 1));
      ASSERT_TRUE(sendAndWaitForEdit(p, "\x1b", false));
    } else {
      ASSERT_TRUE(sendAndWaitForEdit(p, "\r", false));
    }
  }
  const int bells = p.bells();
  p.send("\x1b");
  ASSERT_EQ(p.waitExit(), 0);
  EXPECT_EQ(p.bells(), bells);

  auto t = table::Table::open(path);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    t->goTo(static_cast<std::uint32_t>(i + 1));
    const std::string stored(t->rawField(static_cast<int>(i + 1)));
    EXPECT_EQ(stored, c.stored) << c.field.name;
    if (!c.refusedAtEnter) {
      EXPECT_EQ(storedAsShown(c.field.type, stored), shown[i]) << c.field.name << ": the file holds what the screen showed";
    }
  }
  // Nothing but the edited fields changed: every other field is blank.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    t->goTo(static_cast<std::uint32_t>(i + 1));
    for (std::size_t f = 0; f < std::size(cases); ++f) {
      if (f == i) continue;
      EXPECT_EQ(trimmed(std::string(t->rawField(static_cast<int>(f + 1)))), "") << i << "," << f;
    }
  }
}

// Numbers of 15 digits up to the widest field, shown whole and stored
// digit for digit: a value from the file, its last digit retyped, and a
// value typed whole.
TEST(StoredValuesE2E, LongNumbersRoundTripDigitForDigit) {
  struct Case {
    table::FieldSpec field;
    const char* inFile;       // stored before the program starts
    const char* lastDigit;    // typed over its last digit
    const char* afterRetype;  // the field's text afterwards, blanks cut
    const char* typedWhole;   // typed as a new value on the second record
  } cases[] = {
      {{"W15", 'N', 15, 0}, "123456789012345", "9", "123456789012349", "999999999999999"},
      {{"W16", 'N', 16, 0}, "9007199254740993", "5", "9007199254740995", "9007199254740993"},
      {{"W17", 'N', 17, 2}, "-1234567890123.56", "7", "-1234567890123.57", "12345678901234.99"},
      {{"W18", 'N', 18, 0}, "123456789012345678", "9", "123456789012345679", "123456789012345678"},
      {{"W19", 'N', 19, 4}, "12345678901234.5678", "9", "12345678901234.5679", "12345678901234.5678"},
      {{"W19Z", 'N', 19, 0}, "1234567890123456789", "0", "1234567890123456780", "999999999999999999"},
      {{"W19D", 'N', 19, 2}, "9999999999999999.99", "8", "9999999999999999.98", "-999999999999999.99"},
      {{"W20", 'N', 20, 0}, "12345678901234567890", "1", "12345678901234567891", "-1234567890123456789"},
  };
  ScratchDir dir;
  std::vector<table::FieldSpec> fields;
  for (const Case& c : cases) fields.push_back(c.field);
  const std::string path = dir.path("WIDE.DBF");
  table::createTable(path, fields);
  {
    auto t = table::Table::open(path);
    t->appendBlank();
    for (std::size_t i = 0; i < std::size(cases); ++i)
      t->storeField(static_cast<int>(i + 1), table::Value::number(*table::Decimal::parse(cases[i].inFile)));
    t->appendBlank();
  }
  PtyProgram p({"WIDE.DBF"}, {.rows = 25, .cols = 80, .workDir = dir.dir().string()});
  ASSERT_TRUE(waitForBrowse(p));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field.name);
    p.send(kCtrlPgUp);
    ASSERT_TRUE(p.waitUntil([&] { return currentCell(p).row == kFirstGridRow; }));
    ASSERT_TRUE(goToColumn(p, c.field.name)) << p.screenText();
    EXPECT_EQ(currentCell(p).text, c.inFile) << "shown whole";
    // End stands past the last digit; Left comes back onto it.
    ASSERT_TRUE(sendAndWaitForEdit(p, "\r", true));
    p.send(kEnd);
    p.send(kLeft);
    p.send(c.lastDigit);
    ASSERT_TRUE(sendAndWaitForEdit(p, "\r", false));
    EXPECT_TRUE(p.waitUntil([&] { return currentCell(p).text == c.afterRetype; })) << currentCell(p).text;
    // The second record: the whole number typed.
    p.send(kDown);
    ASSERT_TRUE(p.waitUntil([&] { return currentCell(p).row == kFirstGridRow + 1; }));
    ASSERT_TRUE(sendAndWaitForEdit(p, "\r", true));
    p.send(c.typedWhole);
    ASSERT_TRUE(sendAndWaitForEdit(p, "\r", false));
    EXPECT_TRUE(p.waitUntil([&] { return currentCell(p).text == c.typedWhole; })) << currentCell(p).text;
  }
  EXPECT_EQ(p.bells(), 0);
  p.send("\x1b");
  ASSERT_EQ(p.waitExit(), 0);
  auto t = table::Table::open(path);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const int field = static_cast<int>(i + 1);
    t->goTo(1);
    EXPECT_EQ(trimmed(std::string(t->rawField(field))), cases[i].afterRetype);
    t->goTo(2);
    EXPECT_EQ(trimmed(std::string(t->rawField(field))), cases[i].typedWhole);
  }
  EXPECT_EQ(canonicalDump(*t), independentDump(path));
}

// Bytes that are no number show as asterisks, and an edit of them starts
// empty; a valid number never does.
TEST(StoredValuesE2E, OnlyBytesThatAreNoNumberShowAsAsterisks) {
  ScratchDir dir;
  const std::string path = dir.path("BAD.DBF");
  table::createTable(path, {{"AMOUNT", 'N', 8, 2}});
  {
    auto t = table::Table::open(path);
    t->appendBlank();
  }
  std::string bytes = readFile(path);
  const std::size_t first = table::le16(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 8) + 1u;
  bytes.replace(first, 8, "**12*x**");
  writeFile(path, bytes);
  PtyProgram p({"BAD.DBF"}, {.rows = 25, .cols = 80, .workDir = dir.dir().string()});
  ASSERT_TRUE(waitForBrowse(p));
  EXPECT_EQ(currentCell(p).text, "********");
  const CurrentCell cell = currentCell(p);
  ASSERT_TRUE(sendAndWaitForEdit(p, "\r", true));
  p.settle(0.2);
  EXPECT_EQ(trimmed(screenSpan(p, cell.row, cell.col, cell.col + cell.width)), "") << "the edit starts empty";
  ASSERT_TRUE(sendAndWaitForEdit(p, "7\r", false));
  EXPECT_TRUE(p.waitUntil([&] { return currentCell(p).text == "7.00"; })) << currentCell(p).text;
  p.send("\x1b");
  ASSERT_EQ(p.waitExit(), 0);
  auto t = table::Table::open(path);
  t->goTo(1);
  EXPECT_EQ(t->rawField(1), "    7.00");
}

using Sample = SampleCopy;

TEST(StoredValuesE2E, ASearchWithoutAMatchStandsOnTheEmptyRowWhereverTheCursorWas) {
  Sample s;
  PtyProgram p = s.run({"CLIENTS.DBF", "CLIENTS.NTX"});
  ASSERT_TRUE(waitForBrowse(p));
  ASSERT_TRUE(goToColumn(p, "NOM")) << p.screenText();
  p.send(kDown);
  p.send(kDown);
  p.send(kDown);
  ASSERT_TRUE(p.waitUntil([&] { return currentCell(p).row == kFirstGridRow + 3; }));
  ASSERT_TRUE(sendAndWaitForText(p, "\x1bz", "Buscar: Z"));  // ALT+Z: no name starts with Z
  ASSERT_TRUE(sendAndWaitForText(p, "\r", "Buscar:", false));
  ASSERT_TRUE(p.waitUntil([&] { return currentCell(p).row >= 0 && currentCell(p).text.empty(); })) << p.screenText();
  EXPECT_EQ(currentCell(p).row, kFirstGridRow + 3) << "the cursor keeps its row";
  EXPECT_NE(p.row(kFirstGridRow + 3).find("    301 │"), std::string::npos) << p.row(kFirstGridRow + 3);
  // Enter there appends, as on the empty row reached with Down.
  ASSERT_TRUE(sendAndWaitForEdit(p, "\r", true));
  ASSERT_TRUE(sendAndWaitForEdit(p, "\x1b", false));
  p.send("\x1b");
  ASSERT_EQ(p.waitExit(), 0);
  EXPECT_EQ(table::Table::open(s.path("CLIENTS.DBF"))->recordCount(), 301u);
}

TEST(StoredValuesE2E, ABackupCarriesAnUnreadableMemoOverEmptyAndNamesTheRecord) {
  Sample s;
  {
    // Record 5's memo pointer points far past the end of the memo file.
    auto t = table::Table::open(s.path("CLIENTS.DBF"));
    int memo = 0;
    for (int i = 1; i <= t->fieldCount(); ++i)
      if (t->fieldDesc(i).type == 'M') memo = i;
    ASSERT_NE(memo, 0);
    std::string bytes = readFile(s.path("CLIENTS.DBF"));
    bytes.replace(t->header().recordOffset(5) + static_cast<std::size_t>(t->fieldDesc(memo).offset), 10, "   9999999");
    t->close();
    writeFile(s.path("CLIENTS.DBF"), bytes);
  }
  PtyProgram p = s.run({"CLIENTS.DBF", "BAK"});
  ASSERT_TRUE(waitForBrowse(p));
  p.send("\x1b");
  ASSERT_EQ(p.waitExit(), 0);
  EXPECT_NE(p.output().find("record 5, field"), std::string::npos) << p.output();
  auto backup = table::Table::open(s.path("CLIENTS.bak"));
  EXPECT_EQ(backup->recordCount(), 300u);
}

TEST(StoredValuesE2E, EveryAltKeyWithoutACodeBeepsOnce) {
  Sample s;
  PtyProgram p = s.run({"CLIENTS.DBF"});
  ASSERT_TRUE(waitForBrowse(p));
  ASSERT_TRUE(goToColumn(p, "NOM"));
  for (const char* key : {"\x1b\xc3\xa9", "\x1b\xc3\xa7", "\x1b["}) {
    const std::string before = p.screenText();
    ASSERT_TRUE(sendAndWaitForBells(p, key, 1)) << key;
    p.settle(0.15);
    EXPECT_EQ(p.screenText(), before);
  }
  p.send("\x1b");
  ASSERT_EQ(p.waitExit(), 0);
}

TEST(StoredValuesE2E, KuvoCodePageTakesItsPrefixAndSaysWhenItNamesNone) {
  Sample s;
  {
    PtyProgram p = s.run({"CLIENTS.DBF"}, {"KUVO2_CODEPAGE=cp850"});
    ASSERT_TRUE(waitForBrowse(p));
    p.send("\x1b");
    ASSERT_EQ(p.waitExit(), 0);
    EXPECT_EQ(p.output().find("KUVO2_CODEPAGE"), std::string::npos) << p.output();
  }
  PtyProgram p = s.run({"CLIENTS.DBF"}, {"KUVO2_CODEPAGE=utf8"});
  ASSERT_TRUE(waitForBrowse(p));
  p.send("\x1b");
  ASSERT_EQ(p.waitExit(), 0);
  EXPECT_NE(p.output().find("KUVO2_CODEPAGE=utf8 names no code page"), std::string::npos) << p.output();
}

}  // namespace
}  // namespace kuvo::testing
