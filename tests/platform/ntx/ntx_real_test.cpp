// Index files written by other programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "platform/dbf/create_table.h"
#include "platform/files/errors.h"
#include "platform/ntx/ntx_check.h"
#include "platform/ntx/ntx_order.h"
#include "platform/dbf/table.h"
#include "support/table_files.h"

namespace kuvo::table {
namespace {

// Follows whatever order is set on the table at the time of the call, and leaves the table at its
// end position.
std::vector<std::uint32_t> walkForward(Table& t) {
  std::vector<std::uint32_t> out;
  for (t.goTop(); !t.eof(); t.skip(1)) out.push_back(t.recno());
  return out;
}

std::vector<std::uint32_t> walkBackward(Table& t) {
  std::vector<std::uint32_t> out;
  for (t.goBottom(); !t.bof(); t.skip(-1)) {
    out.push_back(t.recno());
    // Index links that run in a circle would never reach the start. The cap ends such a walk with
    // 100001 entries, which then fails the comparison with the expected order.
    if (out.size() > 100000) break;
  }
  return out;
}

// The walk a backup makes: straight over the pages, in another program's
// page layout.
std::vector<std::uint32_t> walkWhole(Table& t) {
  std::vector<std::uint32_t> out;
  // Needs an order set on the table beforehand. The record numbers come from the index alone, not
  // from moving the table.
  t.order()->forEachRecno([&](std::uint32_t recno) { out.push_back(recno); });
  return out;
}

TEST(NtxReal, CharIndexGivesEveryKeyInOrder) {
  testing::ScratchDir dir;
  testing::writeFile(dir.path("ntx-char.dbf"), testing::readFile(testing::realFixture("ntx-char.dbf")));
  testing::writeFile(dir.path("ntx-char.ntx"), testing::readFile(testing::realFixture("ntx-char.ntx")));
  auto t = Table::open(dir.path("ntx-char.dbf"));

  // The file holds equal keys in record order; sorting (key, record) in
  // natural order gives exactly the walk.
  std::vector<std::pair<std::string, std::uint32_t>> expected;
  // This must run before setOrder: with no order set, skip goes by record number and reads the
  // keys without help from the index under test.
  for (t->goTo(1); !t->eof(); t->skip(1)) expected.emplace_back(std::string(t->rawField(1)), t->recno());
  std::sort(expected.begin(), expected.end());
  t->setOrder(openNtxIndex(*t, dir.path("ntx-char")));  // ".ntx" is added
  EXPECT_EQ(t->indexKey(), "ntx_char->v1");
  std::vector<std::uint32_t> order;
  for (const auto& e : expected) order.push_back(e.second);

  auto forward = walkForward(*t);
  EXPECT_EQ(forward.size(), 68u);
  EXPECT_EQ(forward, order);
  auto backward = walkBackward(*t);
  // Reversing must give the exact forward order, so records with equal keys have to come back in
  // descending record order.
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(backward, order);
  EXPECT_EQ(walkWhole(*t), order);

  EXPECT_TRUE(checkNtxIndex(*t, dir.path("ntx-char.ntx")).ok());
}

TEST(NtxReal, BulkBuiltIndexWalksCompletely) {
  // The table of this index is not at hand: build one from its keys.
  testing::ScratchDir dir;
  testing::writeFile(dir.path("indice.ntx"), testing::readFile(testing::realFixture("indice.ntx")));
  std::map<std::uint32_t, std::string> keyOf;
  {
    auto file = ntx::NtxFile::open(dir.path("indice.ntx"));
    EXPECT_EQ(file->header().keyLength, 12);
    EXPECT_EQ(file->header().maxKeys, 44);
    // The map counts a record met twice only once; the size of the forward walk below would show
    // the repeat.
    for (bool more = file->top(); more; more = file->next()) keyOf[file->currentRecno()] = file->currentKey();
  }
  // Fatal on a mismatch, because rbegin() on an empty map below would be undefined.
  ASSERT_EQ(keyOf.size(), 1369u);
  createTable(dir.path("cliente.dbf"), {{"INDICE", 'C', 12}});
  auto t = Table::open(dir.path("cliente.dbf"));
  // Appending from 1 up to the highest record number makes the table's numbers match those in the
  // index. With keys for records 1 and 3 only, record 2 would be stored blank.
  for (std::uint32_t r = 1; r <= keyOf.rbegin()->first; ++r) {
    t->appendBlank();
    auto it = keyOf.find(r);
    t->storeField(1, Value::text(it == keyOf.end() ? "" : it->second));
  }
  // Set only after the records are filled, since appending and storing with the index open would
  // change the index itself.
  t->setOrder(openNtxIndex(*t, dir.path("INDICE.NTX")));  // any case
  auto forward = walkForward(*t);
  ASSERT_EQ(forward.size(), 1369u);
  EXPECT_EQ(walkWhole(*t), forward);
  std::string previous;
  for (std::uint32_t r : forward) {
    EXPECT_LE(previous, keyOf[r]);
    previous = keyOf[r];
  }
  auto report = checkNtxIndex(*t, dir.path("indice.ntx"));
  EXPECT_TRUE(report.ok()) << (report.problems.empty() ? "" : report.problems[0]);
  EXPECT_EQ(report.depth, 2);
}

TEST(NtxReal, UnknownKeyFunctionIsNamedAtOpen) {
  testing::ScratchDir dir;
  std::string index = testing::readFile(testing::realFixture("ntx-char.ntx"));
  std::string expr = "MYKEY(v1)";
  // Overwrites ten bytes in place, so later offsets stay put. The zero ends the text; without it
  // the rest of "ntx_char->v1" would follow, giving "MYKEY(v1)>v1".
  index.replace(22, expr.size() + 1, expr + std::string(1, '\0'));
  testing::writeFile(dir.path("x.ntx"), index);
  auto t = Table::open(testing::realFixture("ntx-char.dbf"));
  try {
    openNtxIndex(*t, dir.path("x.ntx"));
    ADD_FAILURE() << "opened";
  } catch (const ExpressionError& e) {
    EXPECT_NE(std::string(e.what()).find("MYKEY"), std::string::npos) << e.what();
  }
  EXPECT_EQ(openNtxIndex(*t, ""), nullptr);  // no name: no index, no error
  EXPECT_THROW(openNtxIndex(*t, dir.path("missing.ntx")), FileNotFound);
}

}  // namespace
}  // namespace kuvo::table
