// Editing tables of the later members through the browse's keys: what can
// be typed is stored as those programs store it, what cannot gives the
// error tone and opens nothing; Ctrl+U marks records deleted and live;
// a table with an index of another kind is only read, and says why.
#include <gtest/gtest.h>

#include "browse/my_browse.h"
#include "platform/console/key_codes.h"
#include "platform/files/errors.h"
#include "support/browse_fixture.h"
#include "support/family_tables.h"

namespace kuvo {
namespace {

namespace keys = console::keys;
using testing::FamilyTable;
using testing::le32Bytes;
using testing::le64Bytes;

// ID I autoincrement, NAME V(8) nullable, PRICE Y nullable, WHEN T,
// DATA W (a blob), QTY I.
FamilyTable familyTable() {
  FamilyTable t;
  t.version = 0x32;
  t.memo = testing::FamilyMemo::kFoxPro;
  t.blockSize = 64;
  t.fields = {{"ID", 'I', 4, 0, 0x0C, 3, 1}, {"NAME", 'V', 8, 0, 0x02}, {"PRICE", 'Y', 8, 4, 0x02},
              {"WHEN", 'T', 8},              {"DATA", 'W', 4},          {"QTY", 'I', 4}};
  t.records = {{le32Bytes(1), std::string("Anna   ") + '\x04', le64Bytes(31416), le32Bytes(2458976) + le32Bytes(25689000),
                "\x01\x02", le32Bytes(5)},
               {le32Bytes(2), "Bernat12", le64Bytes(0), std::string(8, '\0'), "", le32Bytes(0)}};
  t.nullFlags = {std::string(1, '\x01'), std::string(1, '\x06')};  // record 2: NAME and PRICE null
  return t;
}

struct FamilyBrowse {
  testing::ScratchDir dir;
  std::string path = dir.path("f.dbf");
  std::unique_ptr<testing::BrowseFixture> f;
  explicit FamilyBrowse(const FamilyTable& table = familyTable(), bool spanish = false) {
    testing::writeFamilyTable(path, table);
    f = testing::BrowseFixture::openExisting(path);
    if (spanish) f->term.settings.nLang = 1;
    notice = std::make_unique<Notice>(f->term.env);
    f->ctx->notice = notice.get();
  }
  // Types `typed` into the browse over rows 2..21, then Esc.
  void run(const std::vector<int>& typed) {
    for (int key : typed) f->term.keyboard.type(key);
    f->term.keyboard.type(keys::kEsc);
    f->term.keyboard.setFallback(keys::kEsc);
    MyBrowse(*f->ctx, 2, 5, 21, 73);
  }
  std::unique_ptr<Notice> notice;
};

std::vector<int> text(const std::string& s) { return {s.begin(), s.end()}; }
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(FamilyEdit, CtrlUMarksTheRecordDeletedAndLiveAgain) {
  FamilyBrowse b;
  const std::string before = testing::readFile(b.path);
  b.run({keys::kCtrlU});
  EXPECT_EQ(b.f->row(4).substr(5, 7), "     *1") << b.f->row(4);
  std::string expected = before;
  expected[b.f->t->header().recordOffset(1)] = '*';
  EXPECT_EQ(testing::readFile(b.path).substr(4), expected.substr(4)) << "the mark and the header's date only";
  b.run({keys::kCtrlU});
  EXPECT_EQ(b.f->row(4).substr(5, 7), "      1");
  EXPECT_EQ(testing::readFile(b.path).substr(4), before.substr(4));
}

TEST(FamilyEdit, CtrlUOnARecordAnotherProgramHoldsIsRefused) {
  FamilyBrowse b;
  auto other = table::Table::open(b.path);
  ASSERT_TRUE(other->lockRecord());
  const std::string before = testing::readFile(b.path);
  b.f->term.display.clearTones();
  b.run({keys::kCtrlU});
  EXPECT_FALSE(b.f->term.display.tones().empty());
  EXPECT_EQ(testing::readFile(b.path), before);
}

TEST(FamilyEdit, FieldsThatCannotBeTypedIntoGiveTheToneAndOpenNothing) {
  // ID (autoincrement): Enter sounds the tone, and the key after it is the
  // browse's, not an edit's.
  FamilyBrowse b;
  const std::string before = testing::readFile(b.path);
  b.f->term.display.clearTones();
  b.run({keys::kEnter, '9', keys::kEnter});
  EXPECT_GE(b.f->term.display.tones().size(), 2u);
  EXPECT_EQ(testing::readFile(b.path), before);
}

TEST(FamilyEdit, ABinaryMemoOpensForReadingOnly) {
  // DATA (a blob): its window names it and its size; keys type nothing,
  // Ctrl+W stores nothing, Esc closes it.
  FamilyBrowse b;
  const std::string before = testing::readFile(b.path);
  auto screen = [&] {
    std::string all;
    for (int r = 0; r <= b.f->term.con.lastRow(); ++r) all += b.f->term.row(r) + "\n";
    return all;
  };
  std::string seen;  // the screen while the window was open
  b.f->term.display.onOutput = [&] {
    if (const std::string now = screen(); now.find("Només lectura") != std::string::npos) seen = now;
  };
  b.run({keys::kRight, keys::kRight, keys::kRight, keys::kRight, keys::kEnter, '9', keys::kCtrlEnd, keys::kEsc});
  b.f->term.display.onOutput = nullptr;
  EXPECT_NE(seen.find("<bin> 2 octets"), std::string::npos) << seen;
  EXPECT_EQ(screen().find("Només lectura"), std::string::npos) << "closed";
  EXPECT_EQ(testing::readFile(b.path), before);
}

TEST(FamilyEdit, NumbersDateTimesAndVarcharsAreTypedAndStored) {
  FamilyBrowse b;
  // QTY: 4321; PRICE: -12.5; WHEN: 31-12-99 23:59:58; NAME on record 2
  // (null): "Joan".
  b.run(std::vector<int>{keys::kRight, keys::kRight, keys::kRight, keys::kRight, keys::kRight, keys::kEnter} +
        text("4321") + std::vector<int>{keys::kEnter, keys::kLeft, keys::kLeft, keys::kLeft, keys::kEnter} +
        text("-12.5") + std::vector<int>{keys::kEnter, keys::kRight, keys::kEnter} + text("311299235958") +
        std::vector<int>{keys::kEnter, keys::kDown, keys::kLeft, keys::kLeft, keys::kEnter} + text("Joan") +
        std::vector<int>{keys::kEnter});
  auto t = table::Table::open(b.path);
  EXPECT_EQ(t->fieldValue(6).exactNumber()->text(), "4321");
  EXPECT_EQ(t->fieldValue(3).exactNumber()->text(), "-12.5000");
  EXPECT_EQ(t->fieldValue(4).asText(), "31-12-99 23:59:58");
  t->skip(1);
  EXPECT_FALSE(t->fieldNull(2));
  EXPECT_EQ(t->fieldValue(2).asText(), "Joan    ");
  EXPECT_TRUE(t->fieldNull(3)) << "the other null stays";
  EXPECT_EQ(t->rawField(2), std::string("Joan   ") + '\x04');
}

TEST(FamilyEdit, ADateTimeIsTypedAsTheCellShowsIt) {
  // The separators and the blank typed where the cell has them: no tone,
  // and the stored day number and milliseconds are those of the text.
  FamilyBrowse b;
  b.f->term.display.clearTones();
  b.run(std::vector<int>{keys::kRight, keys::kRight, keys::kRight, keys::kEnter} + text("29-02-00 12:30:45") +
        std::vector<int>{keys::kEnter});
  EXPECT_TRUE(b.f->term.display.tones().empty());
  auto t = table::Table::open(b.path);
  EXPECT_EQ(t->fieldValue(4).asText(), "29-02-00 12:30:45");
  EXPECT_EQ(t->rawField(4), le32Bytes(2451604) + le32Bytes((12 * 3600 + 30 * 60 + 45) * 1000));
}

TEST(FamilyEdit, AValueOutsideTheFieldsRangeKeepsTheReadOpen) {
  // 9999999999 does not fit an integer field; the read stays open with a
  // tone, and Esc leaves the field as it was. A date-time that does not
  // exist does the same.
  struct Case {
    int rights;
    std::string typed;
  } cases[] = {{5, "9999999999"}, {3, "310299000000"}, {3, "010199240000"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    FamilyBrowse b;
    const std::string before = testing::readFile(b.path);
    b.f->term.display.clearTones();
    std::vector<int> typed(static_cast<std::size_t>(c.rights), keys::kRight);
    b.run(typed + std::vector<int>{keys::kEnter} + text(c.typed) + std::vector<int>{keys::kEnter, keys::kEsc});
    EXPECT_FALSE(b.f->term.display.tones().empty());
    EXPECT_EQ(testing::readFile(b.path), before);
  }
}

TEST(FamilyEdit, NullsShowAsBlankCells) {
  FamilyBrowse b;
  b.run({keys::kDown});
  // Record 2: NAME and PRICE are null: blank cells.
  const std::string row = b.f->row(5);
  EXPECT_EQ(row.find("Bernat"), std::string::npos) << row;
  EXPECT_EQ(row.find("0.0000"), std::string::npos) << row;
}

TEST(FamilyEdit, ATableWithAnIndexOfAnotherKindSaysWhyItIsOnlyRead) {
  for (bool spanish : {false, true}) {
    FamilyTable t = familyTable();
    t.flags = 0x01;
    FamilyBrowse b(t, spanish);
    const std::string before = testing::readFile(b.path);
    b.f->term.display.clearTones();
    // The bottom row after each key: the line is said at the start, and
    // again at each refused change.
    std::vector<std::string> bottom;
    b.f->ctx->afterKey = [&](grid::Browse&) { bottom.push_back(b.f->row(24)); };
    b.run({keys::kRight, keys::kEnter, 'X', keys::kEnter, keys::kCtrlU});
    const std::string line = spanish ? "Solo lectura: la tabla tiene un índice .cdx que este programa no mantiene"
                                     : "Només lectura: la taula té un índex .cdx que aquest programa no manté";
    ASSERT_EQ(bottom.size(), 6u);
    EXPECT_EQ(bottom[0].find(line), std::string::npos) << "Right cleared it: " << bottom[0];
    EXPECT_EQ(bottom[1].rfind(line, 0), 0u) << bottom[1];  // Enter
    EXPECT_EQ(bottom[4].rfind(line, 0), 0u) << bottom[4];  // Ctrl+U
    EXPECT_GE(b.f->term.display.tones().size(), 2u);
    EXPECT_EQ(testing::readFile(b.path), before);
    ASSERT_EQ(b.notice->told().size(), 1u) << "said once for the session";
  }
}

}  // namespace
}  // namespace kuvo
