// The Visual FoxPro null flags: which field owns which bit, read and
// written, on tables built byte by byte by the layout's rule (bits only for
// V/Q and nullable fields, in field order, the length bit before the null
// bit). dbfread reads the same flag bytes raw; tests/tools/null_flags.py
// gives them the layout's meaning independently of the engine.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "platform/dbf/table.h"
#include "platform/files/errors.h"
#include "support/family_tables.h"
#include "support/table_files.h"
#include "support/test_environment.h"

namespace kuvo::table {
namespace {

using testing::FamilyField;
using testing::FamilyTable;

constexpr std::uint8_t kNullable = 0x02;

struct Owner {
  const char* field;
  bool lengthBit;  // false: the null bit
};

struct Layout {
  const char* name;
  std::vector<FamilyField> fields;
  int flagBytes;
  std::vector<Owner> bits;  // bit 0, 1, ... by hand from the rule
};

// A field's stored bytes; a V or Q field's last byte says a length of 2,
// which counts only while its length bit is set.
std::string bytesOf(const FamilyField& f) {
  switch (f.type) {
    case 'V': return "ab" + std::string(static_cast<std::size_t>(f.length - 3), 'z') + '\x02';
    case 'Q': return std::string("\x01\x02", 2) + std::string(static_cast<std::size_t>(f.length - 3), '\x07') + '\x02';
    case 'I': return testing::le32Bytes(7);
    case 'N': return std::string(static_cast<std::size_t>(f.length - 2), ' ') + "12";
    case 'D': return "20240229";
    case 'L': return "T";
    default: return std::string(static_cast<std::size_t>(f.length), 'x');
  }
}

std::string flagsWith(int bytes, const std::set<int>& bits) {
  std::string out(static_cast<std::size_t>(bytes), '\0');
  for (int b : bits) out[static_cast<std::size_t>(b / 8)] = static_cast<char>(out[static_cast<std::size_t>(b / 8)] | (1 << (b % 8)));
  return out;
}

// Record 1 has no bit set, record 2 + k only bit k, the last one every bit.
FamilyTable tableOf(const Layout& l) {
  FamilyTable t;
  t.version = 0x32;
  t.fields = l.fields;
  std::vector<std::string> values;
  for (const auto& f : l.fields) values.push_back(bytesOf(f));
  std::set<int> all;
  t.nullFlags.push_back(flagsWith(l.flagBytes, {}));
  for (int k = 0; k < static_cast<int>(l.bits.size()); ++k) {
    t.nullFlags.push_back(flagsWith(l.flagBytes, {k}));
    all.insert(k);
  }
  t.nullFlags.push_back(flagsWith(l.flagBytes, all));
  t.records.assign(t.nullFlags.size(), values);
  return t;
}

std::vector<Layout> layouts() {
  return {
      {"the documented example",
       {{"C", 'V', 10, 0, kNullable}, {"I", 'I', 4, 0, kNullable}, {"B", 'Q', 10, 0, kNullable}},
       1,
       {{"C", true}, {"C", false}, {"I", false}, {"B", true}, {"B", false}}},
      {"nullable first", {{"A", 'N', 4, 0, kNullable}, {"B", 'C', 2}, {"C", 'D', 8}}, 1, {{"A", false}}},
      {"nullable last", {{"A", 'C', 2}, {"B", 'D', 8}, {"C", 'L', 1, 0, kNullable}}, 1, {{"C", false}}},
      {"V and Q not nullable around a nullable field",
       {{"A", 'V', 4}, {"B", 'C', 2, 0, kNullable}, {"C", 'Q', 4}, {"D", 'N', 3}},
       1,
       {{"A", true}, {"B", false}, {"C", true}}},
      {"ten nullable fields",
       {{"F1", 'C', 1, 0, kNullable}, {"F2", 'C', 1, 0, kNullable}, {"F3", 'C', 1, 0, kNullable},
        {"F4", 'C', 1, 0, kNullable}, {"F5", 'C', 1, 0, kNullable}, {"F6", 'C', 1, 0, kNullable},
        {"F7", 'C', 1, 0, kNullable}, {"F8", 'C', 1, 0, kNullable}, {"F9", 'C', 1, 0, kNullable},
        {"F10", 'C', 1, 0, kNullable}},
       2,
       {{"F1", false}, {"F2", false}, {"F3", false}, {"F4", false}, {"F5", false},
        {"F6", false}, {"F7", false}, {"F8", false}, {"F9", false}, {"F10", false}}},
      {"twelve fields of every sort, bits across two bytes",
       {{"F01", 'C', 2, 0, kNullable}, {"F02", 'V', 3}, {"F03", 'C', 2}, {"F04", 'V', 3, 0, kNullable},
        {"F05", 'I', 4}, {"F06", 'Q', 3, 0, kNullable}, {"F07", 'C', 2, 0, kNullable}, {"F08", 'C', 2},
        {"F09", 'N', 4, 0, kNullable}, {"F10", 'Q', 3}, {"F11", 'D', 8, 0, kNullable}, {"F12", 'L', 1}},
       2,
       {{"F01", false}, {"F02", true}, {"F04", true}, {"F04", false}, {"F06", true}, {"F06", false},
        {"F07", false}, {"F09", false}, {"F10", true}, {"F11", false}}},
      // More flag bytes than the bits need: the spare bits are no one's.
      {"a flags field longer than needed", {{"A", 'C', 2}, {"B", 'C', 2, 0, kNullable}}, 2, {{"B", false}}},
  };
}

std::string names(const std::set<std::string>& s) {
  std::string out;
  for (const auto& n : s) out += (out.empty() ? "" : ",") + n;
  return out;
}

TEST(NullFlags, EachBitBelongsToTheFieldTheLayoutGivesIt) {
  for (const Layout& l : layouts()) {
    SCOPED_TRACE(l.name);
    testing::ScratchDir dir;
    const std::string path = dir.path("n.dbf");
    const FamilyTable built = tableOf(l);
    testing::writeFamilyTable(path, built);
    auto t = Table::open(path);
    ASSERT_EQ(t->fieldCount(), static_cast<int>(l.fields.size()));

    // The bits the header hands out.
    for (int i = 1; i <= t->fieldCount(); ++i) {
      const FieldDesc& f = t->fieldDesc(i);
      int nullBit = -1, lengthBit = -1;
      for (int k = 0; k < static_cast<int>(l.bits.size()); ++k)
        if (f.name == l.bits[static_cast<std::size_t>(k)].field) (l.bits[static_cast<std::size_t>(k)].lengthBit ? lengthBit : nullBit) = k;
      EXPECT_EQ(f.nullBit, nullBit) << f.name;
      EXPECT_EQ(f.lengthBit, lengthBit) << f.name;
    }

    // Per record: the null fields and the short varchars, ours and the
    // independent reading of dbfread's raw flag bytes.
    std::ostringstream ours;
    for (t->goTop(); !t->eof(); t->skip(1)) {
      std::set<int> bits;
      std::set<std::string> nulls, shorts;
      for (int i = 1; i <= t->fieldCount(); ++i) {
        const FieldDesc& f = t->fieldDesc(i);
        if (t->fieldNull(i)) nulls.insert(f.name);
        if (f.type == 'V' && !t->fieldNull(i)) {
          const std::string v = t->fieldValue(i).asText();
          if (v == "ab" + std::string(static_cast<std::size_t>(f.length - 2), ' ')) shorts.insert(f.name);
          else EXPECT_EQ(v, "ab" + std::string(static_cast<std::size_t>(f.length - 3), 'z') + '\x02') << f.name;
        }
      }
      // What the record was built to hold: bit k set in record 2 + k.
      const std::uint32_t r = t->recno();
      std::set<std::string> wantNulls, wantShorts;
      for (int k = 0; k < static_cast<int>(l.bits.size()); ++k) {
        const bool on = r == 2 + static_cast<std::uint32_t>(k) || r == built.records.size();
        const Owner& o = l.bits[static_cast<std::size_t>(k)];
        if (!on) continue;
        bits.insert(k);
        if (!o.lengthBit) wantNulls.insert(o.field);
        else wantShorts.insert(o.field);
      }
      EXPECT_EQ(names(nulls), names(wantNulls)) << "record " << r;
      // Q values are bytes; only V values show whether they are short.
      std::set<std::string> wantShortV;
      for (const auto& n : wantShorts)
        for (const auto& f : l.fields)
          if (f.name == n && f.type == 'V' && !wantNulls.count(n)) wantShortV.insert(n);
      EXPECT_EQ(names(shorts), names(wantShortV)) << "record " << r;
      ours << "bits";
      for (int b : bits) ours << ' ' << b;
      ours << " null " << names(nulls) << '\n';
    }
    const std::string theirs = testing::runPython(
        "import sys\n"
        "sys.path.insert(0, '" KUVO2_SOURCE_DIR "/tests/tools')\n"
        "import null_flags\n"
        "for bits, nulls, _ in null_flags.null_fields(sys.argv[1]):\n"
        "    print('bits' + ''.join(' %d' % b for b in sorted(bits)) + ' null ' + ','.join(sorted(nulls)))\n",
        path);
    ASSERT_FALSE(theirs.empty()) << "dbfread is needed for this test";
    EXPECT_EQ(ours.str(), theirs);
  }
}

// Storing a value clears that field's null bit (and sets a varchar's
// length bit as the value needs); no other field's bit moves, across the
// bytes of the flags too.
TEST(NullFlags, StoringAValueTouchesOnlyItsOwnBits) {
  for (const Layout& l : layouts()) {
    SCOPED_TRACE(l.name);
    testing::ScratchDir dir;
    const std::string path = dir.path("n.dbf");
    const FamilyTable built = tableOf(l);
    testing::writeFamilyTable(path, built);
    testing::TestEnvironment env;
    auto t = Table::open(path, env);
    const auto last = static_cast<std::uint32_t>(built.records.size());
    t->goTo(last);
    std::set<int> on;
    for (int k = 0; k < static_cast<int>(l.bits.size()); ++k) on.insert(k);
    const auto flagsNow = [&] {
      const std::string file = testing::readFile(path);
      return file.substr(t->header().recordOffset(last) + static_cast<std::size_t>(t->header().nullFlagsOffset),
                         static_cast<std::size_t>(l.flagBytes));
    };
    for (int i = 1; i <= t->fieldCount(); ++i) {
      const FieldDesc f = t->fieldDesc(i);
      if (!f.writable || f.nullBit < 0) continue;
      SCOPED_TRACE(f.name);
      Value v = t->fieldValue(i);
      if (f.type == 'V') v = Value::text(std::string(static_cast<std::size_t>(f.length), 'v'));  // full: no length bit
      t->storeField(i, v);
      on.erase(f.nullBit);
      if (f.lengthBit >= 0) on.erase(f.lengthBit);
      EXPECT_EQ(flagsNow(), flagsWith(l.flagBytes, on));
      EXPECT_FALSE(t->fieldNull(i));
    }
  }
}

// A flags field too short for the bits the layout needs, or none at all:
// nothing about nulls or lengths can be known, so the table is refused
// with the reason and left as it was.
TEST(NullFlags, ATableWhoseFlagsCannotHoldTheBitsIsRefused) {
  struct Case {
    const char* name;
    std::vector<FamilyField> fields;
    int flagBytes;
    const char* reason;
  } cases[] = {
      {"nine bits in one byte",
       {{"F1", 'C', 1, 0, kNullable}, {"F2", 'C', 1, 0, kNullable}, {"F3", 'C', 1, 0, kNullable},
        {"F4", 'C', 1, 0, kNullable}, {"F5", 'V', 3, 0, kNullable}, {"F6", 'C', 1, 0, kNullable},
        {"F7", 'C', 1, 0, kNullable}, {"F8", 'C', 1, 0, kNullable}},
       1, "need 9 bits of null flags, but the null-flags field holds only 8"},
      {"nullable without flags", {{"A", 'C', 2, 0, kNullable}}, 0, "need 1 bit of null flags, but the table has no null-flags field"},
      {"varchar without flags", {{"A", 'C', 2}, {"B", 'V', 4}}, 0, "need 1 bit of null flags, but the table has no null-flags field"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScratchDir dir;
    FamilyTable t;
    t.version = 0x32;
    t.fields = c.fields;
    std::vector<std::string> values;
    for (const auto& f : c.fields) values.push_back(bytesOf(f));
    t.records = {values};
    if (c.flagBytes) t.nullFlags = {std::string(static_cast<std::size_t>(c.flagBytes), '\0')};
    testing::writeFamilyTable(dir.path("n.dbf"), t);
    const std::string before = testing::readFile(dir.path("n.dbf"));
    try {
      Table::open(dir.path("n.dbf"));
      ADD_FAILURE() << "opened";
    } catch (const CorruptFile& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
    EXPECT_EQ(testing::readFile(dir.path("n.dbf")), before);
  }
}

}  // namespace
}  // namespace kuvo::table
