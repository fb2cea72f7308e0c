// Indexes on the binary field types of Visual FoxPro tables (I, Y, B, T):
// built, changed and checked, the index order is the order of the values
// (a stable sort of the records by value), XBase::Index reads the keys
// back, and an index of the old shapes (I keys 4 wide, Y keys without
// decimals, T keys as shown text) is reported as damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>

#include "platform/dbf/create_table.h"
#include "platform/dbf/table.h"
#include "platform/expr/expression.h"
#include "platform/ntx/ntx_build.h"
#include "platform/ntx/ntx_check.h"
#include "platform/ntx/ntx_order.h"
#include "support/family_tables.h"
#include "support/run_command.h"
#include "support/table_files.h"

namespace kuvo::table {
namespace {

using testing::le32Bytes;
using testing::le64Bytes;

std::string doubleBytes(double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof d);
  return le64Bytes(bits);
}
std::string dateTimeBytes(std::uint32_t julian, std::uint32_t millis) { return le32Bytes(julian) + le32Bytes(millis); }

constexpr std::uint32_t kFeb29Of2000 = 2451604;  // Julian day numbers
constexpr std::uint32_t kDec31Of1999 = 2451544;

// ID I, PRICE Y, RATIO B(8,2), SEEN T: values that sort differently as
// numbers than as text, the ends of each type's range, and duplicates.
testing::FamilyTable typedTable() {
  testing::FamilyTable t;
  t.version = 0x30;
  t.fields = {{"ID", 'I', 4}, {"PRICE", 'Y', 8, 4}, {"RATIO", 'B', 8, 2}, {"SEEN", 'T', 8}};
  auto i32 = [](std::int32_t v) { return le32Bytes(static_cast<std::uint32_t>(v)); };
  auto y = [](std::int64_t units) { return le64Bytes(static_cast<std::uint64_t>(units)); };
  t.records = {
      {i32(10000), y(14000), doubleBytes(2.5), dateTimeBytes(kFeb29Of2000, 45045000)},
      {i32(INT32_MIN), y(12000), doubleBytes(-1e30), dateTimeBytes(kFeb29Of2000, 45044999)},
      {i32(INT32_MAX), y(13000), doubleBytes(5e-324), dateTimeBytes(kDec31Of1999, 86399999)},
      {i32(5), y(-1), doubleBytes(-0.25), std::string(8, '\0')},
      {i32(-70000), y(INT64_MAX), doubleBytes(1e300), dateTimeBytes(kFeb29Of2000, 3600000)},
      {i32(10000), y(INT64_MIN), doubleBytes(3.75), dateTimeBytes(kDec31Of1999, 0)},
      {i32(99999), y(0), doubleBytes(-7), dateTimeBytes(kFeb29Of2000, 45045000)},
  };
  return t;
}

// Negative, zero or positive as two values of a field compare; doubles
// (no exact decimal kept) at the `places` decimals their field shows.
int compareValues(const Value& a, const Value& b, int places) {
  if (a.asDateTime() && b.asDateTime()) {
    const DateTime x = *a.asDateTime(), y = *b.asDateTime();
    if (x.date != y.date) return x.date < y.date ? -1 : 1;
    return x.millis < y.millis ? -1 : x.millis > y.millis;
  }
  if (places < 0) return a.exactNumber()->compare(*b.exactNumber());
  const double scale = std::pow(10.0, places);
  const double x = std::round(a.asNumber() * scale), y = std::round(b.asNumber() * scale);
  return x < y ? -1 : x > y;
}

// The records in the order of field `field`'s values, equal values in
// record order.
std::vector<std::uint32_t> sortedByValue(Table& t, int field) {
  const FieldDesc& f = t.fieldDesc(field);
  const int places = f.type == 'B' ? f.decimals : -1;
  std::vector<std::pair<Value, std::uint32_t>> values;
  for (std::uint32_t r = 1; r <= t.recordCount(); ++r) {
    t.goTo(r);
    values.emplace_back(t.fieldValue(field), r);
  }
  std::stable_sort(values.begin(), values.end(),
                   [&](const auto& a, const auto& b) { return compareValues(a.first, b.first, places) < 0; });
  std::vector<std::uint32_t> out;
  for (const auto& v : values) out.push_back(v.second);
  return out;
}

std::vector<std::uint32_t> indexOrder(Table& t) {
  std::vector<std::uint32_t> out;
  for (t.goTop(); !t.eof(); t.skip(1)) out.push_back(t.recno());
  return out;
}

std::string firstProblem(const CheckReport& r) { return r.problems.empty() ? "" : r.problems.front(); }

// XBase::Index's entries of `path` read as keys of field type `type`:
// "key recno" lines; nullopt without perl's XBase::Index.
std::optional<std::vector<std::pair<std::string, std::uint32_t>>> xbaseNtx(const std::string& path, char type) {
  const testing::CommandResult r =
      testing::runCommand("perl " + testing::shellQuoted(std::string(KUVO2_SOURCE_DIR) + "/tests/tools/ntx_dump.pl") +
                          " " + testing::shellQuoted(path) + " " + std::string(1, type));
  if (r.status == 3 || r.status == 127) return std::nullopt;
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::pair<std::string, std::uint32_t>> out;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    const auto blank = line.rfind(' ');
    out.emplace_back(line.substr(0, blank), static_cast<std::uint32_t>(std::stoul(line.substr(blank + 1))));
  }
  return out;
}

std::string unhex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

TEST(NtxTypedKeys, EachTypeSortsByValueThroughBuildChangesAndCheck) {
  struct Case {
    const char* field;
    int keyLength, keyDecimals;
    // Changes made with the index open: (record, value).
    std::vector<std::pair<std::uint32_t, Value>> changes;
  } cases[] = {
      {"ID", 11, 0, {{1, Value::number(Decimal::ofInteger(-5))}, {4, Value::number(Decimal::ofInteger(123456789))}}},
      {"PRICE", 21, 4, {{2, Value::number(*Decimal::parse("1.25"))}, {7, Value::number(*Decimal::parse("-0.0002"))}}},
      // 1e-9 keys as 0.00, as the field shows it: equal to the blank record's 0.
      {"RATIO", 20, 2, {{3, Value::number(-0.5)}, {1, Value::number(1e-9)}}},
      {"SEEN",
       17,
       0,
       {{4, Value::text("29-02-00 12:30:44")}, {1, Value::dateTime({19991231, 86399998})}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    testing::ScratchDir dir;
    const std::string path = dir.path("t.dbf"), index = dir.path("t.ntx");
    testing::writeFamilyTable(path, typedTable());
    auto t = Table::open(path);
    const int field = t->fieldIndexOf(c.field);
    createNtxIndex(*t, c.field, index, false);
    t->setOrder(openNtxIndex(*t, index));
    const CheckReport built = checkNtxIndex(*t, index);
    ASSERT_TRUE(built.ok()) << firstProblem(built);
    EXPECT_EQ(indexOrder(*t), sortedByValue(*t, field));

    for (const auto& [recno, value] : c.changes) {
      t->goTo(recno);
      t->storeField(field, value);
    }
    t->appendBlank();
    const CheckReport changed = checkNtxIndex(*t, index);
    ASSERT_TRUE(changed.ok()) << firstProblem(changed);
    const std::vector<std::uint32_t> order = sortedByValue(*t, field);
    EXPECT_EQ(indexOrder(*t), order);

    // The header has the shape that holds every value of the type.
    const std::string head = testing::readFile(index);
    EXPECT_EQ(static_cast<unsigned char>(head[14]) | static_cast<unsigned char>(head[15]) << 8, c.keyLength);
    EXPECT_EQ(static_cast<unsigned char>(head[16]) | static_cast<unsigned char>(head[17]) << 8, c.keyDecimals);

    // XBase::Index walks the same order; numeric keys read back as the
    // values (at the key's decimals), date-time keys as their text.
    const char type = std::string(c.field) == "SEEN" ? 'C' : std::string(c.field) == "ID" ? 'I' : 'N';
    const auto theirs = xbaseNtx(index, type);
    if (!theirs) GTEST_SKIP() << "XBase::Index (libdbd-xbase-perl) is needed for the rest";
    ASSERT_EQ(theirs->size(), order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ((*theirs)[i].second, order[i]);
      t->goTo(order[i]);
      const Value v = t->fieldValue(field);
      if (type == 'C') {
        const DateTime dt = *v.asDateTime();
        std::string expected = dt.date == 0 ? std::string(17, ' ') : std::to_string(dt.date);
        if (dt.date != 0) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "%02d%02d%02d%03d", static_cast<int>(dt.millis / 3600000),
                        static_cast<int>(dt.millis / 60000 % 60), static_cast<int>(dt.millis / 1000 % 60),
                        static_cast<int>(dt.millis % 1000));
          expected += buf;
        }
        EXPECT_EQ(unhex((*theirs)[i].first), expected);
      } else {
        const double theirsValue = std::stod((*theirs)[i].first);
        const double shown = std::clamp(v.asNumber(), -99999999999999999.99, 999999999999999999.99);
        if (std::abs(shown) < 1e15) EXPECT_NEAR(theirsValue, shown, std::max(0.005, std::abs(shown) * 1e-15)) << (*theirs)[i].first;
        else EXPECT_EQ(theirsValue < 0, shown < 0) << (*theirs)[i].first;
      }
    }
  }
}

TEST(NtxTypedKeys, IndexesOfTheOldShapesAreReportedDamaged) {
  // The keys an older build wrote: I keys at the field's 4 positions, Y
  // keys at its width without decimals, T keys as the shown text. They are
  // written here through tables whose fields have those shapes (N(4), N(8),
  // C(17)) and the same records, and checked against the typed table.
  testing::ScratchDir dir;
  const std::string path = dir.path("t.dbf");
  testing::FamilyTable typed;
  typed.version = 0x30;
  typed.fields = {{"ID", 'I', 4}, {"PRICE", 'Y', 8, 4}, {"SEEN", 'T', 8}};
  typed.records = {{le32Bytes(3), le64Bytes(14000), dateTimeBytes(kFeb29Of2000, 45045000)},
                   {le32Bytes(1), le64Bytes(12000), dateTimeBytes(kDec31Of1999, 45044999)},
                   {le32Bytes(2), le64Bytes(13000), dateTimeBytes(kFeb29Of2000, 3600000)}};
  testing::writeFamilyTable(path, typed);
  struct Case {
    const char* field;
    FieldSpec oldShape;
    const char* problem;
  } cases[] = {
      {"ID", {"ID", 'N', 4, 0}, "14: the key is 4 positions with 0 decimals, but the values of field ID need 11"},
      {"PRICE", {"PRICE", 'N', 8, 0}, "14: the key is 8 positions with 0 decimals, but the values of field PRICE need 21 with 4"},
      {"SEEN", {"SEEN", 'C', 17, 0}, "9: the key of record"},
  };
  auto t = Table::open(path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    const std::string oldTable = dir.path(std::string("old_") + c.field + ".dbf");
    const std::string index = dir.path(std::string("old_") + c.field + ".ntx");
    createTable(oldTable, {c.oldShape});
    {
      auto old = Table::open(oldTable);
      const int field = t->fieldIndexOf(c.field);
      for (std::uint32_t r = 1; r <= t->recordCount(); ++r) {
        t->goTo(r);
        old->appendBlank();
        const Value v = t->fieldValue(field);
        if (v.asDateTime()) old->storeField(1, Value::text(v.asText()));
        else if (std::string(c.field) == "PRICE") old->storeField(1, Value::number(v.exactNumber()->rounded(0)));  // 1
        else old->storeField(1, v);
      }
      createNtxIndex(*old, c.field, index, false);
      ASSERT_TRUE(checkNtxIndex(*old, index).ok());
    }
    const CheckReport report = checkNtxIndex(*t, index);
    EXPECT_FALSE(report.ok());
    EXPECT_EQ(firstProblem(report).rfind(c.problem, 0), 0u) << firstProblem(report);
  }
}

TEST(NtxTypedKeys, DtosAndTtocTakeADateTime) {
  testing::ScratchDir dir;
  const std::string path = dir.path("t.dbf");
  testing::writeFamilyTable(path, typedTable());
  auto t = Table::open(path);
  struct Case {
    std::uint32_t recno;
    const char* expression;
    std::string value;
  } cases[] = {
      {1, "DTOS(SEEN)", "20000229"},
      {3, "DTOS(SEEN) + '/' + TTOC(SEEN, 1)", "19991231/19991231235959"},
      {4, "DTOS(SEEN)", "        "},
      {5, "STR(YEAR(SEEN), 4) + STR(MONTH(SEEN), 2) + STR(DAY(SEEN), 2)", "2000 229"},
      {1, "STR(ID)", "      10000"},
      {2, "STR(ID)", "-2147483648"},
      {5, "STR(PRICE)", " 922337203685477.5807"},
  };
  for (const Case& c : cases) {
    t->goTo(c.recno);
    EXPECT_EQ(t->evaluate(c.expression).asText(), c.value) << c.expression;
  }
  // An index on DTOS(SEEN) + a text sorts by date, then by the text.
  const std::string index = dir.path("d.ntx");
  createNtxIndex(*t, "DTOS(SEEN)", index, false);
  t->setOrder(openNtxIndex(*t, index));
  ASSERT_TRUE(checkNtxIndex(*t, index).ok());
  EXPECT_EQ(indexOrder(*t), (std::vector<std::uint32_t>{4, 3, 6, 1, 2, 5, 7}));
}

}  // namespace
}  // namespace kuvo::table
