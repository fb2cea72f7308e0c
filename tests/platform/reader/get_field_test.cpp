#include "platform/reader/get_field.h"

#include "browse/field_block.h"

#include <gtest/gtest.h>

#include "platform/console/key_codes.h"
#include "platform/dbf/create_table.h"
#include "platform/dbf/table.h"
#include "support/memory_terminal.h"
#include "support/table_files.h"
#include "support/screen_capture.h"

namespace kuvo::reader {
namespace {

using table::Value;
namespace keys = console::keys;

struct ReaderFixture {
  testing::ScratchDir dir;
  testing::MemoryTerminal term;
  ReaderSettings settings;
  std::unique_ptr<table::Table> t;
  ReaderFixture() {
    std::string path = dir.path("r.dbf");
    table::createTable(path, {{"NAME", 'C', 8}, {"AMOUNT", 'N', 7, 2}, {"BORN", 'D', 8}, {"OK", 'L', 1}, {"NOTE", 'M', 10}});
    t = table::Table::open(path);
    t->appendBlank();
    t->storeField(1, Value::text("Joan"));
    t->storeField(2, Value::number(12.5));
    t->storeField(3, Value::date(19500102));
    t->storeField(5, Value::memo("one line"));
    settings.scoreboard = false;
  }
  // Reads field `index` with the keys typed; returns the ending key.
  int edit(int index, std::initializer_list<int> typed, int displayWidth = 0) {
    for (int k : typed) term.keyboard.type(k);
    std::vector<GetField> fields(1);
    fields[0].row = 5;
    fields[0].col = 10;
    fields[0].block = *fieldBlock(t->fieldName(index), *t);
    fields[0].name = t->fieldName(index);
    fields[0].colorSpec = "N/W, N/BG";
    fields[0].displayWidth = displayWidth;
    readModal(term.con, settings, fields);
    return term.con.lastKey();
  }
  std::string raw(int index) {
    t->skip(0);
    return std::string(t->rawField(index));
  }
};

TEST(Reader, TypingOverwritesAndEnterStores) {
  ReaderFixture f;
  f.term.keyboard.typeText("Pe");
  EXPECT_EQ(f.edit(1, {keys::kEnter}), keys::kEnter);
  EXPECT_EQ(f.raw(1), "Pean    ");
}

TEST(Reader, InsertModeDeleteBackspaceAndClear) {
  ReaderFixture f;
  f.settings.insertMode = true;
  f.edit(1, {keys::kEnd, 'a', keys::kHome, 'X', keys::kRight, keys::kDel, keys::kEnter});
  EXPECT_EQ(f.raw(1), "XJana   ");  // "a" after the text, X inserted, "o" deleted
  f.settings.insertMode = false;
  f.edit(1, {keys::kRight, keys::kRight, keys::kBackspace, keys::kEnter});
  EXPECT_EQ(f.raw(1), "Xana    ");
  f.edit(1, {keys::kRight, keys::kCtrlY, keys::kEnter});
  EXPECT_EQ(f.raw(1), "X       ");
  f.edit(1, {keys::kIns, 'Z', keys::kEnter});  // Ins without a handler toggles insert mode
  EXPECT_TRUE(f.settings.insertMode);
  EXPECT_EQ(f.raw(1), "ZX      ");
}

TEST(Reader, EscAndUnchangedStoreNothing) {
  ReaderFixture f;
  f.edit(1, {'Q', keys::kEsc});
  EXPECT_EQ(f.raw(1), "Joan    ");
  // A record only looked at is not written: no store, so no lock either.
  auto other = table::Table::open(f.t->path());
  other->goTo(1);
  ASSERT_TRUE(other->lockRecord());
  EXPECT_EQ(f.edit(1, {keys::kRight, keys::kEnter}), keys::kEnter);
  other->unlockRecord();
}

TEST(Reader, EndingKeysAndExitOnArrow) {
  ReaderFixture f;
  EXPECT_EQ(f.edit(1, {keys::kPgDn}), keys::kPgDn);
  EXPECT_EQ(f.edit(1, {'A', keys::kPgUp}), keys::kPgUp);
  EXPECT_EQ(f.raw(1), "Aoan    ");
  f.settings.exitOnArrow = false;
  EXPECT_EQ(f.edit(1, {keys::kDown, keys::kUp, keys::kEnter}), keys::kEnter);  // arrows ignored
  f.settings.exitOnArrow = true;
  EXPECT_EQ(f.edit(1, {'B', keys::kDown}), keys::kDown);
  EXPECT_EQ(f.raw(1), "Boan    ");
  EXPECT_EQ(f.edit(1, {keys::kUp}), keys::kUp);
}

TEST(Reader, NumbersAndTheFieldWidth) {
  ReaderFixture f;
  f.edit(2, {keys::kCtrlY, '-', '4', '2', '.', '5', keys::kEnter});
  EXPECT_EQ(f.t->fieldValue(2).asNumber(), -42.5);
  EXPECT_EQ(f.raw(2), " -42.50");
  // Too wide for N(7,2): the error tone, the old value kept, the read stays.
  f.term.display.clearTones();
  f.edit(2, {keys::kCtrlY, '9', '9', '9', '9', '9', '9', '9', keys::kEnter, keys::kEsc});
  EXPECT_EQ(f.term.display.tones().size(), 1u);
  EXPECT_EQ(f.t->fieldValue(2).asNumber(), -42.5);
  f.edit(2, {'x', keys::kEsc});  // letters are not taken in a number
}

TEST(Reader, ANumberIsStoredExactlyAsTypedOrRefused) {
  // AMOUNT N(7,2) holds 12.50 before each case. A digit, sign or point as
  // the first key replaces the old value; the point moves to the decimals.
  struct Case {
    const char* name;
    std::vector<int> typed;
    const char* stored;  // the field's bytes after Enter
    int tones;
  } cases[] = {
      {"a point moves to the decimals", {'1', '.', '5'}, "   1.50", 0},
      {"digits replace the old value", {'2', '5', '0'}, " 250.00", 0},
      {"a comma is a point", {',', '7', '5'}, "   0.75", 0},
      {"a sign first", {'-', '3'}, "  -3.00", 0},
      {"a plus sign", {'+', '8'}, "   8.00", 0},
      {"a cursor key first types into the old value", {keys::kRight, keys::kRight, '3'}, "  32.50", 0},
      {"a second point is refused", {'4', '.', '1', '.', '9'}, "   4.19", 1},
      {"two numbers", {'1', '2', '-', '5'}, "  12.50", 1},
      {"too many digits before the point", {'1', '2', '3', '4', '5'}, "  12.50", 1},
      {"a sign alone", {'-'}, "  12.50", 1},
      {"a point with more digits before it than fit", {'1', '2', '3', '4', '5', '.'}, "  12.50", 2},
  };
  for (const Case& c : cases) {
    ReaderFixture f;
    f.term.display.clearTones();
    std::vector<int> typed = c.typed;
    typed.push_back(keys::kEnter);
    for (int k : typed) f.term.keyboard.type(k);
    f.term.keyboard.setFallback(keys::kEsc);  // a refused buffer keeps the read open until Esc
    f.edit(2, {});
    EXPECT_EQ(f.raw(2), c.stored) << c.name;
    EXPECT_EQ(static_cast<int>(f.term.display.tones().size()), c.tones) << c.name;
  }
}

// One field of each kind at its width, typed to its end and one key past
// it: the key that finds no room is refused with the tone and changes
// nothing; refused keys of every other sort change nothing either.
TEST(Reader, AKeyPastTheEndOrOfTheWrongSortIsRefusedAndChangesNothing) {
  struct Case {
    table::FieldSpec field;
    std::vector<int> typed;
    const char* stored;
    int tones;
  } cases[] = {
      {{"F", 'C', 3}, {'a', 'b', 'c', 'd'}, "abc", 1},
      {{"F", 'N', 8, 0}, {'1', '2', '3', '4', '5', '6', '7', '8', '9'}, "12345678", 1},
      {{"F", 'N', 2, 0}, {'-', '1', '2'}, "-1", 1},
      {{"F", 'N', 1, 0}, {'-', '3'}, "-", 0},  // the sign alone fills it: stored? no, refused at Enter
      {{"F", 'N', 10, 3}, {'1', '.', '0', '0', '0', '5'}, "     1.000", 1},
      {{"F", 'N', 8, 2}, {'1', '.', '2', '3', '4'}, "    1.23", 1},
      {{"F", 'D', 8}, {'0', '1', '0', '2', '0', '3', '1'}, "20030201", 1},
      {{"F", 'N', 8, 0}, {'1', '2', '.'}, "      12", 1},     // no decimals: the point is refused
      {{"F", 'N', 8, 0}, {'.', '5'}, "       5", 1},         // also as the first key
      {{"F", 'N', 8, 2}, {'1', 'x', '2'}, "   12.00", 1},     // a letter
      {{"F", 'N', 8, 2}, {'1', '.', '2', '.', '3'}, "    1.23", 1},  // a second point
      {{"F", 'D', 8}, {'0', 'x', '1', '0', '2', '0', '3'}, "20030201", 1},
      {{"F", 'L', 1}, {'q', 't'}, "T", 1},
  };
  for (const Case& c : cases) {
    testing::ScratchDir dir;
    testing::MemoryTerminal term;
    ReaderSettings settings;
    const std::string path = dir.path("t.dbf");
    table::createTable(path, {c.field});
    auto t = table::Table::open(path);
    t->appendBlank();
    std::vector<int> typed = c.typed;
    typed.push_back(keys::kEnter);
    for (int k : typed) term.keyboard.type(k);
    term.keyboard.setFallback(keys::kEsc);  // a value the field refuses keeps the read open until Esc
    std::vector<GetField> fields(1);
    fields[0].block = *fieldBlock("F", *t);
    readModal(term.con, settings, fields);
    t->skip(0);
    const std::string name = std::string(1, c.field.type) + std::to_string(c.field.length) + " typed " +
                             std::string(c.typed.begin(), c.typed.end());
    if (std::string(c.stored) == "-") {
      EXPECT_EQ(t->rawField(1), " ") << name << ": a sign alone is no number";
      EXPECT_EQ(term.display.tones().size(), 2u) << name << ": the 3 finds no room, Enter finds no number";
      continue;
    }
    EXPECT_EQ(t->rawField(1), c.stored) << name;
    EXPECT_EQ(static_cast<int>(term.display.tones().size()), c.tones) << name;
  }
}

TEST(Reader, PastTheEndBackspaceTakesTheLastCharacterAndLeftComesBack) {
  ReaderFixture f;
  // NAME is C(8): filled, then Backspace removes the last one typed.
  f.edit(1, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', keys::kBackspace, 'Z', keys::kEnter});
  EXPECT_EQ(f.raw(1), "ABCDEFGZ");
  // Left from past the end stands on the last character, which a key then replaces.
  f.edit(1, {keys::kEnd, keys::kLeft, 'Q', keys::kEnter});
  EXPECT_EQ(f.raw(1), "ABCDEFGQ");
  // End on a full field stands past its end: a key there is refused.
  f.term.display.clearTones();
  f.edit(1, {keys::kEnd, 'X', keys::kEnter});
  EXPECT_EQ(f.raw(1), "ABCDEFGQ");
  EXPECT_EQ(f.term.display.tones().size(), 1u);
}

TEST(Reader, ANumberWithoutDecimalsRefusesThePoint) {
  testing::ScratchDir dir;
  testing::MemoryTerminal term;
  ReaderSettings settings;
  const std::string path = dir.path("n.dbf");
  table::createTable(path, {{"QTY", 'N', 5, 0}});
  auto t = table::Table::open(path);
  t->appendBlank();
  for (int k : {int{'7'}, int{'.'}, int{'5'}, keys::kEnter}) term.keyboard.type(k);
  std::vector<GetField> fields(1);
  fields[0].block = *fieldBlock("QTY", *t);
  readModal(term.con, settings, fields);
  t->skip(0);
  EXPECT_EQ(t->rawField(1), "   75");
  EXPECT_EQ(term.display.tones().size(), 1u);
}

TEST(Reader, InsertingIntoAFullTextIsRefused) {
  ReaderFixture f;
  f.t->storeField(1, Value::text("ABCDEFGH"));
  f.settings.insertMode = true;
  f.edit(1, {'Z', keys::kEnter});
  EXPECT_EQ(f.raw(1), "ABCDEFGH");
  EXPECT_EQ(f.term.display.tones().size(), 1u);
}

TEST(Reader, AMemoKeepsItsBlanks) {
  ReaderFixture f;
  f.t->storeField(5, Value::memo("ab  "));
  f.edit(5, {'X', keys::kEnter});
  EXPECT_EQ(f.t->fieldValue(5).asText(), "Xb  ");
  f.edit(5, {keys::kEnd, 'c', ' ', ' ', keys::kEnter});
  EXPECT_EQ(f.t->fieldValue(5).asText(), "Xbc  ");
  f.edit(5, {keys::kRight, keys::kCtrlY, keys::kEnter});
  EXPECT_EQ(f.t->fieldValue(5).asText(), "X");
  f.settings.insertMode = true;
  f.edit(5, {' ', keys::kEnter});
  EXPECT_EQ(f.t->fieldValue(5).asText(), " X");
}

TEST(Reader, DatesKeepTheirCentury) {
  ReaderFixture f;
  // Re-typing the same day of 1950 keeps 1950 (a fixed-century rule would give 2050).
  f.edit(3, {'0', '3', keys::kEnter});
  EXPECT_EQ(f.t->fieldValue(3).asDate(), 19500103);
  f.t->storeField(3, Value::date(20300515));
  f.edit(3, {'1', '6', keys::kEnter});
  EXPECT_EQ(f.t->fieldValue(3).asDate(), 20300516);
  // An empty date takes the century nearest to today's year (2026 here).
  f.t->storeField(3, Value::date(0));
  f.edit(3, {'0', '1', '0', '2', '9', '9', keys::kEnter});
  EXPECT_EQ(f.t->fieldValue(3).asDate(), 19990201);
  f.t->storeField(3, Value::date(0));
  f.edit(3, {'0', '1', '0', '2', '4', '0', keys::kEnter});
  EXPECT_EQ(f.t->fieldValue(3).asDate(), 20400201);
  // A day that does not exist: the tone, nothing stored.
  f.term.display.clearTones();
  f.edit(3, {'3', '1', '0', '2', keys::kEnter, keys::kEsc});
  EXPECT_EQ(f.term.display.tones().size(), 1u);
  EXPECT_EQ(f.t->fieldValue(3).asDate(), 20400201);
}

TEST(Reader, LogicalsAndMemos) {
  ReaderFixture f;
  f.edit(4, {'y', keys::kEnter});
  EXPECT_TRUE(f.t->fieldValue(4).asLogical());
  f.edit(4, {'Q', 'n', keys::kEnter});
  EXPECT_FALSE(f.t->fieldValue(4).asLogical());
  // A memo edits on one line that scrolls inside its cell.
  f.edit(5, {keys::kEnd, ' ', 'm', 'o', 'r', 'e', keys::kEnter}, 6);
  EXPECT_EQ(f.t->fieldValue(5).asText(), "one line more");
  // A memo with line breaks is not edited: the tone, and it stays as it was.
  f.t->storeField(5, Value::memo("two\r\nlines"));
  f.term.display.clearTones();
  EXPECT_EQ(f.edit(5, {'x', keys::kEnter}), keys::kEsc);
  EXPECT_EQ(f.term.display.tones().size(), 1u);
  EXPECT_EQ(f.t->fieldValue(5).asText(), "two\r\nlines");
  f.term.keyboard.clear();  // drop the unread keys
}

TEST(Reader, PicturesOfThePrompts) {
  testing::MemoryTerminal term;
  ReaderSettings settings;
  settings.scoreboard = false;
  auto run = [&](const std::string& start, const std::string& picture, std::vector<int> keysTyped) {
    auto var = std::make_shared<Value>(Value::text(start));
    std::vector<GetField> fields(1);
    fields[0].row = 23;
    fields[0].col = 11;
    fields[0].block = grid::variableBlock(var);
    fields[0].picture = picture;
    for (int k : keysTyped) term.keyboard.type(k);
    readModal(term.con, settings, fields);
    return var->asText();
  };
  // "@k!": a cursor key first keeps the text; letters become capitals.
  EXPECT_EQ(run("A" + std::string(27, ' '), "@k!", {keys::kRight, 'b', 0xA4, keys::kEnter}).substr(0, 4), "AB\xA5 ");
  // Any other first key clears the field.
  EXPECT_EQ(run("A" + std::string(27, ' '), "@K!", {'z', keys::kEnter}).substr(0, 3), "Z  ");
  EXPECT_EQ(run("5" + std::string(27, ' '), "99999", {keys::kRight, '1', 'x', '2', keys::kEnter}), "512  ");
  EXPECT_EQ(run("1 -05-98", "99-99-99", {keys::kRight, '7', '1', '2', keys::kEnter}), "17-12-98");
}

TEST(Reader, SeparatorsAreTakenWhereTheTemplateShowsThem) {
  testing::MemoryTerminal term;
  ReaderSettings settings;
  settings.scoreboard = false;
  const std::string kDateTime = "99-99-99 99:99:99";
  const std::string kEmpty = "  -  -     :  :  ";
  struct Case {
    const char* typed;
    const char* picture;
    const char* shown;
    std::size_t tones;
  } cases[] = {
      {"29-02-00 12:30:45", "99-99-99 99:99:99", "29-02-00 12:30:45", 0},
      {"290200123045", "99-99-99 99:99:99", "29-02-00 12:30:45", 0},  // digits only
      {"1-2-00 1:5:9", "99-99-99 99:99:99", " 1- 2-00  1: 5:9 ", 0},  // groups ended by a separator right-aligned
      {"29-02-00 1", "99-99-99 99:99:99", "29-02-00 1 :  :  ", 0},
      {"29:", "99-99-99 99:99:99", "29-  -     :  :  ", 1},          // not the separator there
      {"2:", "99-99-99 99:99:99", "2 -  -     :  :  ", 1},
      {"31-12-99", "99-99-99", "31-12-99", 0},
      {"3-1-99", "99-99-99", " 3- 1-99", 0},
      {"31-12-99-", "99-99-99", "31-12-99", 1},                     // no room past the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const std::string picture = c.picture;
    auto var = std::make_shared<Value>(Value::text(picture == kDateTime ? kEmpty : "  -  -  "));
    std::vector<GetField> fields(1);
    fields[0].row = 23;
    fields[0].col = 11;
    fields[0].block = grid::variableBlock(var);
    fields[0].picture = picture;
    term.display.clearTones();
    term.keyboard.typeText(c.typed);
    term.keyboard.type(keys::kEnter);
    readModal(term.con, settings, fields);
    EXPECT_EQ(var->asText(), c.shown);
    EXPECT_EQ(term.display.tones().size(), c.tones);
  }
}

TEST(Reader, BoundKeyRunsItsHandler) {
  ReaderFixture f;
  int calls = 0;
  auto before = setKey(f.settings, keys::kIns, [&] { ++calls; });
  EXPECT_FALSE(before);
  f.edit(1, {keys::kIns, keys::kIns, keys::kEsc});
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(f.settings.insertMode);  // the handler, not the toggle, ran
  setKey(f.settings, keys::kIns, nullptr);
  EXPECT_TRUE(f.settings.keyHandlers.empty());
}

TEST(Reader, DisplayUsesTheFirstColour) {
  ReaderFixture f;
  GetField field;
  field.row = 3;
  field.col = 4;
  field.block = *fieldBlock("AMOUNT", *f.t);
  field.colorSpec = "B/W, N/BG";
  display(f.term.con, field);
  EXPECT_EQ(f.term.bytes(3).substr(4, 7), "  12.50");
  EXPECT_EQ(f.term.attr(3, 4), 0x71);
  f.term.keyboard.type(keys::kEsc);
  std::vector<GetField> fields{field};
  testing::CapturingKeyboard capture(f.term.keyboard);
  console::Console con(25, 80, f.term.display, capture, f.term.clock);
  capture.watch(con);
  readModal(con, f.settings, fields);
  ASSERT_EQ(capture.shots.size(), 1u);
  EXPECT_EQ(capture.shots[0].attr(3, 4), 0x30);  // while edited: the second colour
}

}  // namespace
}  // namespace kuvo::reader
