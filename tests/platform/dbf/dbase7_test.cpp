// dBASE 7 tables (version byte 0x04, 0x8C with a memo file), built byte by
// byte from the published layout: 68-byte header, 48-byte descriptors, a
// field-properties area, the long, autoincrement, double and timestamp
// fields, and .dbt memos of the dBASE IV layout. They are read, never
// written.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/dbf/table.h"
#include "platform/files/errors.h"
#include "platform/values/date_time.h"
#include "support/family_tables.h"
#include "support/table_files.h"
#include "support/test_environment.h"

namespace kuvo::table {
namespace {

using testing::le32Bytes;

struct Field7 {
  std::string name;
  char type;
  int length;
  int decimals = 0;
};

std::string be32Bytes(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// dBASE 7's long: big-endian, sign bit flipped.
std::string long7(std::int32_t v) { return be32Bytes(static_cast<std::uint32_t>(v) ^ 0x80000000u); }

// dBASE 7's double: big-endian, sign bit set when positive, every bit
// inverted when negative.
std::string double7(double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof d);
  bits = (bits & 0x8000000000000000ull) ? ~bits : bits | 0x8000000000000000ull;
  return be32Bytes(static_cast<std::uint32_t>(bits >> 32)) + be32Bytes(static_cast<std::uint32_t>(bits));
}

std::string timestamp7(std::int32_t yyyymmdd, std::int32_t millis) {
  return long7(static_cast<std::int32_t>(julianOf(yyyymmdd))) + long7(millis);
}

// The table, and beside it its .dbt when a field is a memo (each memo in
// its own 512-byte block: FF FF 08 00, the length with those 8 bytes,
// the text).
void write7(const std::string& path, std::uint8_t version, const std::vector<Field7>& fields,
            const std::vector<std::vector<std::string>>& records) {
  std::string memo(512, '\0');
  std::string descriptors;
  int recordLength = 1;
  for (const auto& f : fields) {
    std::string d(48, '\0');
    d.replace(0, f.name.size(), f.name);
    d[32] = f.type;
    d[33] = static_cast<char>(f.length);
    d[34] = static_cast<char>(f.decimals);
    descriptors += d;
    recordLength += f.length;
  }
  // The field-properties area: counts and starts of its three arrays
  // (none here), where its data starts, and its size.
  std::string properties(16, '\0');
  properties[12] = 16;
  properties[14] = 16;
  descriptors += '\x0D' + properties;
  std::string header(68, '\0');
  header[0] = static_cast<char>(version);
  header[1] = 126;
  header[2] = 12;
  header[3] = 18;
  header.replace(4, 4, le32Bytes(static_cast<std::uint32_t>(records.size())));
  header.replace(8, 2, le32Bytes(static_cast<std::uint32_t>(68 + descriptors.size())).substr(0, 2));
  header.replace(10, 2, le32Bytes(static_cast<std::uint32_t>(recordLength)).substr(0, 2));
  header.replace(32, 8, "DBWINUS0");  // the language driver's name
  std::string data;
  for (const auto& r : records) {
    data += ' ';
    for (std::size_t i = 0; i < fields.size(); ++i) {
      std::string bytes = r.at(i);
      if (fields[i].type == 'M') {
        if (bytes.empty()) {
          bytes = std::string(10, ' ');
        } else {
          const std::uint32_t block = static_cast<std::uint32_t>(memo.size() / 512);
          std::string framed = std::string("\xFF\xFF\x08\x00", 4) + le32Bytes(static_cast<std::uint32_t>(bytes.size() + 8)) + bytes;
          framed.resize((framed.size() + 511) / 512 * 512, '\0');
          memo += framed;
          char buf[16];
          std::snprintf(buf, sizeof buf, "%10u", block);
          bytes = buf;
        }
      }
      data += bytes;
    }
  }
  testing::writeFile(path, header + descriptors + data + "\x1A");
  if (version == 0x8C) {
    memo.replace(0, 4, le32Bytes(static_cast<std::uint32_t>(memo.size() / 512)));
    memo.replace(20, 2, le32Bytes(512).substr(0, 2));
    testing::writeFile(path.substr(0, path.size() - 4) + ".dbt", memo);
  }
}

const std::vector<Field7> kFields = {{"CUSTOMER_NUMBER", '+', 4}, {"A_LONG_FIELD_NAME_OF_30_LETTERS", 'I', 4},
                                     {"RATE", 'O', 8},           {"SEEN", '@', 8},
                                     {"NAME", 'C', 6},           {"AMOUNT", 'N', 7, 2},
                                     {"BORN", 'D', 8},           {"OK", 'L', 1},
                                     {"NOTES", 'M', 10}};

std::vector<std::vector<std::string>> records() {
  return {{long7(1), long7(-5), double7(-2.5), timestamp7(20240229, 45296789), "Anna  ", "  12.50", "19991231", "T",
           "a dBASE 7 memo"},
          {long7(2), long7(2147483647), double7(1e10), timestamp7(19700101, 0), "Pere  ", "  -0.25", "        ", "F", ""},
          {long7(3), long7(-2147483647), double7(0.125), std::string(8, '\0'), "      ", "       ", "        ", " ",
           ""}};
}

TEST(Dbase7, ReadsEveryFieldTypeAndIsNeverWritten) {
  for (std::uint8_t version : {std::uint8_t{0x04}, std::uint8_t{0x8C}}) {
    SCOPED_TRACE(int(version));
    testing::ScratchDir dir;
    const std::string path = dir.path("d7.dbf");
    std::vector<Field7> fields = kFields;
    auto rows = records();
    if (version == 0x04) {  // no memo file: no memo field
      fields.pop_back();
      for (auto& r : rows) r.pop_back();
    }
    write7(path, version, fields, rows);
    const std::string before = testing::readFile(path);
    testing::TestEnvironment env;
    auto t = Table::open(path, env);
    EXPECT_STREQ(t->header().kind.name, "dBASE 7");
    EXPECT_TRUE(t->readOnly());
    ASSERT_EQ(t->fieldCount(), static_cast<int>(fields.size()));
    EXPECT_EQ(t->fieldName(2), "A_LONG_FIELD_NAME_OF_30_LETTERS") << "names of up to 31 letters";
    struct Want {
      const char* autoNumber;
      const char* longValue;
      double rate;
      const char* seen;
      const char* name;
      const char* amount;
      std::int32_t born;
      bool ok;
      const char* notes;
    } want[] = {{"1", "-5", -2.5, "29-02-24 12:34:57", "Anna  ", "12.50", 19991231, true, "a dBASE 7 memo"},
                {"2", "2147483647", 1e10, "01-01-70 00:00:00", "Pere  ", "-0.25", 0, false, ""},
                {"3", "-2147483647", 0.125, "  -  -     :  :  ", "      ", "0.00", 0, false, ""}};
    for (const Want& w : want) {
      SCOPED_TRACE(t->recno());
      EXPECT_EQ(t->fieldValue(1).exactNumber()->text(), w.autoNumber);
      EXPECT_EQ(t->fieldValue(2).exactNumber()->text(), w.longValue);
      EXPECT_EQ(t->fieldValue(3).asNumber(), w.rate);
      EXPECT_EQ(t->fieldValue(4).asText(), w.seen);
      EXPECT_EQ(t->fieldValue(5).asText(), w.name);
      EXPECT_EQ(t->fieldValue(7).asDate(), w.born);
      EXPECT_EQ(t->fieldValue(8).asLogical(), w.ok);
      if (version == 0x8C) {
        EXPECT_EQ(t->fieldValue(9).asText(), w.notes);
      }
      t->skip(1);
    }
    t->goTop();
    EXPECT_THROW(t->storeField(5, Value::text("Joan")), StoreRefused);
    EXPECT_THROW(t->appendBlank(), StoreRefused);
    t->close();
    EXPECT_EQ(testing::readFile(path), before);
  }
}

// A 48-byte descriptor list that does not add up is refused like any other.
TEST(Dbase7, ADamagedFieldListIsRefusedWithTheReason) {
  testing::ScratchDir dir;
  const std::string path = dir.path("bad.dbf");
  write7(path, 0x04, {{"NAME", 'C', 6}}, {{"Anna  "}});
  std::string bytes = testing::readFile(path);
  bytes[10] = 9;  // the record length: one more than the field needs
  testing::writeFile(path, bytes);
  try {
    Table::open(path);
    ADD_FAILURE() << "opened";
  } catch (const CorruptFile& e) {
    EXPECT_NE(std::string(e.what()).find("does not match the fields"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace kuvo::table
