// The field search in index order (a seek when the key follows the field,
// else a scan and one walk over the index) against the plain record-by-
// record walk, on random tables: many equal keys, lower and upper case,
// deleted records, negative numbers and empty dates, plain and unique
// indexes on the field, on UPPER of it, and on keys that do not follow it.
#include <gtest/gtest.h>

#include <random>

#include "platform/dbf/create_table.h"
#include "platform/files/le.h"
#include "platform/ntx/ntx_build.h"
#include "platform/ntx/ntx_order.h"
#include "platform/dbf/table.h"
#include "support/table_files.h"
#include "support/test_environment.h"

namespace kuvo::table {
namespace {

constexpr int kName = 1, kAmount = 2, kBorn = 3;

std::string randomName(std::mt19937& rng) {
  static const char* kLetters = "AaBbC ";
  std::string s;
  const int length = static_cast<int>(rng() % 5);
  for (int i = 0; i < length; ++i) s += kLetters[rng() % 6];
  return s;
}

// A table of `records` rows with few distinct values; every seventh record
// is marked deleted.
std::string makeTable(testing::ScratchDir& dir, std::mt19937& rng, int records) {
  const std::string path = dir.path("d.dbf");
  createTable(path, {{"NAME", 'C', 6}, {"AMOUNT", 'N', 6, 1}, {"BORN", 'D', 8}});
  {
    auto t = Table::open(path);
    for (int i = 0; i < records; ++i) {
      t->appendBlank();
      t->storeField(kName, Value::text(randomName(rng)));
      t->storeField(kAmount, Value::number(static_cast<double>(static_cast<int>(rng() % 9) - 4) / 2));
      t->storeField(kBorn, Value::date(rng() % 4 == 0 ? 0 : 20260101 + static_cast<int>(rng() % 3)));
    }
  }
  std::string bytes = testing::readFile(path);
  const auto headerLength = le16(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 8);
  const auto recordLength = le16(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 10);
  for (int r = 7; r <= records; r += 7) bytes[headerLength + static_cast<std::size_t>(r - 1) * recordLength] = '*';
  testing::writeFile(path, bytes);
  return path;
}

// Where a search leaves the table: its record, or 0 at the end position.
std::uint32_t landing(Table& t) { return t.eof() ? 0 : t.recno(); }

TEST(SearchDifferential, EverySearchLandsWhereTheRecordByRecordWalkDoes) {
  std::mt19937 rng(2026);
  struct Key {
    const char* expression;
    bool unique;
  };
  const Key keys[] = {{"NAME", false},        {"NAME", true},   {"UPPER(NAME)", false}, {"UPPER(NAME)", true},
                      {"AMOUNT", false},      {"AMOUNT", true}, {"BORN", false},        {"DTOS(BORN) + NAME", false},
                      {"STR(AMOUNT, 6, 1) + NAME", false}, {"LEFT(NAME, 2)", false}, {"UPPER(SUBSTR(NAME, 1, 3))", true},
                      {"SUBSTR(NAME, 2, 3)", false}};
  int searches = 0, found = 0;
  for (int round = 0; round < 3; ++round) {
    testing::ScratchDir dir;
    const int records = round == 0 ? 1 : 150 + round * 100;
    const std::string path = makeTable(dir, rng, records);
    testing::TestEnvironment env;
    env.skipFlushes();  // many index builds, none needs to last
    auto t = Table::open(path, env);
    for (const Key& key : keys) {
      SCOPED_TRACE(std::string(key.expression) + (key.unique ? " unique" : ""));
      createNtxIndex(*t, key.expression, dir.path("d.ntx"), key.unique);
      t->setOrder(openNtxIndex(*t, dir.path("d.ntx")));
      std::vector<std::pair<int, Value>> wanted = {{kName, Value::text("")}, {kName, Value::text("Z")},
                                                   {kAmount, Value::number(99)}, {kBorn, Value::date(0)}};
      for (int i = 0; i < 25; ++i) {
        wanted.push_back({kName, Value::text(randomName(rng))});
        wanted.push_back({kAmount, Value::number(static_cast<double>(static_cast<int>(rng() % 11) - 5) / 2)});
        wanted.push_back({kBorn, Value::date(rng() % 3 == 0 ? 0 : 20260101 + static_cast<int>(rng() % 4))});
      }
      for (const auto& [field, value] : wanted) {
        t->locate([&](Table& row) { return row.fieldMatches(field, value); });
        const std::uint32_t walked = landing(*t);
        t->goTop();
        const bool hit = t->locateField(field, value);
        ASSERT_EQ(landing(*t), walked) << "field " << field << " value \""
                                       << (value.isText() ? value.asText() : std::to_string(value.asNumber())) << "\"";
        EXPECT_EQ(hit, walked != 0);
        if (walked != 0) {
          // The table goes on in index order from where the search put it.
          t->skip(1);
          const std::uint32_t after = landing(*t);
          t->locate([&](Table& row) { return row.fieldMatches(field, value); });
          t->skip(1);
          EXPECT_EQ(after, landing(*t)) << "the step after the found record";
          ++found;
        }
        ++searches;
      }
    }
  }
  EXPECT_GT(found, searches / 4) << "the cases must find something often";
}

}  // namespace
}  // namespace kuvo::table
