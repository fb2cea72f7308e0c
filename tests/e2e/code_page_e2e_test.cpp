// Tables in code pages 850 and 1252, and one that states none read as
// KUVO2_CODEPAGE says, through the real program: their accented capitals
// shown beside the program's 437 frames, typed, searched and stored as the
// table's own bytes; a letter the code page cannot hold refused with a tone.
#include <gtest/gtest.h>

#include "e2e/browse_screen.h"
#include "e2e/pty_program.h"
#include "platform/dbf/create_table.h"
#include "platform/dbf/table.h"
#include "support/table_files.h"

namespace kuvo::testing {
namespace {

// A table NOM C(12) of three names, with language-driver byte `driver`.
std::string makeTable(ScratchDir& dir, std::uint8_t driver, const std::vector<std::string>& names) {
  const std::string path = dir.path("CP.DBF");
  table::createTable(path, {{"NOM", 'C', 12}});
  {
    auto t = table::Table::open(path);
    for (const std::string& n : names) {
      t->appendBlank();
      t->storeField(1, table::Value::text(n));
    }
  }
  std::string bytes = readFile(path);
  bytes[29] = static_cast<char>(driver);
  writeFile(path, bytes);
  return path;
}

std::string storedName(const std::string& path, std::uint32_t recno) {
  auto t = table::Table::open(path);
  t->goTo(recno);
  return std::string(t->rawField(1));
}

struct CodePageCase {
  const char* name;
  std::uint8_t driver;
  const char* environment;  // KUVO2_CODEPAGE, or null
  std::string marti, miro;   // "MARTÍ" and "JOAN MIRÓ" in the table's bytes
  std::string typedO;        // the byte "Ó" is stored as
};

TEST(CodePageE2E, AccentedCapitalsShownTypedSearchedAndStored) {
  const CodePageCase cases[] = {
      {"850", 0x02, nullptr, "MART\xD6", "JOAN MIR\xE0", "\xE0"},
      {"1252", 0x03, nullptr, "MART\xCD", "JOAN MIR\xD3", "\xD3"},
      {"none stated, KUVO2_CODEPAGE=850", 0x00, "KUVO2_CODEPAGE=850", "MART\xD6", "JOAN MIR\xE0", "\xE0"},
  };
  for (const CodePageCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = makeTable(dir, c.driver, {"ANNA", c.marti, c.miro});
    const std::string before = readFile(path);
    PtyProgram::Options options{.rows = 25, .cols = 80, .workDir = dir.dir().string()};
    if (c.environment) options.extraEnv.push_back(c.environment);
    PtyProgram p({"CP.DBF"}, options);
    ASSERT_TRUE(waitForBrowse(p));
    // The program's frames (437) and the table's letters on one row.
    EXPECT_NE(p.row(5).find("      2 │ MARTÍ"), std::string::npos) << p.row(5);
    EXPECT_NE(p.row(6).find("      3 │ JOAN MIRÓ"), std::string::npos) << p.row(6);
    EXPECT_NE(p.row(2).find("Rec # │ NOM"), std::string::npos);
    // A search typed in small letters is put in capitals within the code
    // page ("ó" becomes "Ó") and finds the name.
    ASSERT_TRUE(sendAndWaitForText(p, "\x1bj", "Buscar: J"));
    ASSERT_TRUE(sendAndWaitForText(p, "oan mir\xC3\xB3", "Buscar: JOAN MIRÓ"));
    ASSERT_TRUE(sendAndWaitForText(p, "\r", "Buscar:", false));
    EXPECT_TRUE(p.waitUntil([&] { return currentCell(p).text == "JOAN MIRÓ"; })) << p.screenText();
    // Typed into the record: "Ó" is stored as the table's byte.
    ASSERT_TRUE(sendAndWaitForEdit(p, "\r", true));
    ASSERT_TRUE(sendAndWaitForEdit(p, "\x19" "\xC3\x93" "S\r", false));  // Ctrl+Y, "ÓS", Enter
    EXPECT_TRUE(p.waitUntil([&] { return currentCell(p).text == "ÓS"; })) << p.screenText();
    EXPECT_EQ(storedName(path, 3), c.typedO + "S" + std::string(10, ' '));
    // A letter the code page cannot hold (Ł in 1252, € in 850): a tone,
    // nothing stored.
    const char* foreign = std::string(c.name) == "1252" ? "\xC5\x81" : "\xE2\x82\xAC";
    ASSERT_TRUE(sendAndWaitForEdit(p, "\r", true));
    ASSERT_TRUE(sendAndWaitForBells(p, foreign, 1));
    ASSERT_TRUE(sendAndWaitForEdit(p, "\x1b", false));
    // Scrolling redraws the rows: the letters keep their glyphs.
    p.send("\x1b[A\x1b[A");
    EXPECT_TRUE(p.waitUntil([&] { return currentCell(p).text == "ANNA"; }));
    EXPECT_NE(p.row(5).find("│ MARTÍ"), std::string::npos) << p.row(5);
    p.send("\x1b");
    ASSERT_EQ(p.waitExit(), 0);
    EXPECT_EQ(storedName(path, 2), c.marti + std::string(12 - c.marti.size(), ' ')) << "untouched records stay";
    // The header changes only in its date: the count, the layout and the
    // language-driver byte stay.
    EXPECT_EQ(readFile(path).substr(4, 28), before.substr(4, 28));
  }
}

TEST(CodePageE2E, ATable437KeepsItsGlyphsAndRefusesWhat437Lacks) {
  ScratchDir dir;
  const std::string path = makeTable(dir, 0x00, {"PE\xA5" "A", "MART\xD6"});  // PEÑA; 0xD6 is ╓ in 437
  PtyProgram p({"CP.DBF"}, {.rows = 25, .cols = 80, .workDir = dir.dir().string()});
  ASSERT_TRUE(waitForBrowse(p));
  EXPECT_NE(p.row(4).find("│ PEÑA"), std::string::npos) << p.row(4);
  EXPECT_NE(p.row(5).find("│ MART╓"), std::string::npos) << p.row(5);
  ASSERT_TRUE(sendAndWaitForEdit(p, "\r", true));
  ASSERT_TRUE(sendAndWaitForBells(p, "\xC3\x8D", 1));  // Í: no such letter in 437
  ASSERT_TRUE(sendAndWaitForEdit(p, "\x1b", false));
  p.send("\x1b");
  ASSERT_EQ(p.waitExit(), 0);
  EXPECT_EQ(storedName(path, 1), "PE\xA5" "A" + std::string(8, ' '));
}

}  // namespace
}  // namespace kuvo::testing
