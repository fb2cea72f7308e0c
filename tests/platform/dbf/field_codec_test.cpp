// Field bytes to values and back, without a file: every type, the edges of
// widths and decimals, and the values a field refuses.
#include "platform/dbf/field_codec.h"

#include <gtest/gtest.h>

#include "platform/files/errors.h"

namespace kuvo::table {
namespace {

// Builds a descriptor with only what the codec tests vary. The name is always "F", and a field
// counts as writable unless the caller says otherwise.
FieldDesc field(char type, int length, int decimals = 0, bool writable = true) {
  FieldDesc f;
  f.name = "F";
  f.type = type;
  f.length = length;
  f.decimals = decimals;
  f.writable = writable;
  return f;
}

// Decoding goes from stored bytes to a typed value. Text keeps its trailing blanks, and an
// all-blank number reads as zero. The point inside a stored number wins over the declared
// decimals: "  3.25" in a field with one decimal still gives 3.25, not 3.3.
TEST(FieldCodec, DecodesEveryTypeAsStored) {
  EXPECT_EQ(decodeField(field('C', 5), "ab   ").asText(), "ab   ");
  EXPECT_DOUBLE_EQ(decodeField(field('N', 8, 2), "  -12.50").asNumber(), -12.5);
  EXPECT_DOUBLE_EQ(decodeField(field('F', 6, 1), "  3.25").asNumber(), 3.25);
  EXPECT_DOUBLE_EQ(decodeField(field('N', 5), "     ").asNumber(), 0.0);
  EXPECT_EQ(decodeField(field('D', 8), "20261216").asDate(), 20261216);
  EXPECT_EQ(decodeField(field('D', 8), "        ").asDate(), 0) << "blanks: the empty date";
  EXPECT_EQ(decodeField(field('D', 8), "2026-2-1").asDate(), 0) << "a non-digit: the empty date";
  EXPECT_EQ(decodeField(field('D', 8), "20260230").asDate(), 0) << "no such day";
  for (char c : {'T', 't', 'Y', 'y'}) EXPECT_TRUE(decodeField(field('L', 1), std::string(1, c)).asLogical()) << c;
  for (char c : {'F', 'N', ' ', '?'}) EXPECT_FALSE(decodeField(field('L', 1), std::string(1, c)).asLogical()) << c;
  // A wide number of another dialect that this program does not store reads as its text.
  EXPECT_TRUE(decodeField(field('N', 24, 0, false), std::string(24, '9')).isText());
}

// Text is padded with blanks on the right and silently cut when too long, while numbers are
// aligned right and rounded to the field's decimals, so 0.05 with one decimal becomes " 0.1". A
// memo yields no bytes here, because the field holds a pointer into the memo file rather than the
// text.
TEST(FieldCodec, EncodesExactlyTheFieldsWidth) {
  struct Case {
    FieldDesc f;
    Value value;
    std::string stored;
  } cases[] = {
      {field('C', 5), Value::text("ab"), "ab   "},
      {field('C', 3), Value::text("abcdef"), "abc"},
      {field('N', 8, 2), Value::number(-12.5), "  -12.50"},
      {field('N', 5), Value::number(99999), "99999"},
      {field('N', 4, 1), Value::number(0.05), " 0.1"},
      {field('D', 8), Value::date(20261216), "20261216"},
      {field('D', 8), Value::date(0), "        "},
      {field('L', 1), Value::logical(true), "T"},
      {field('L', 1), Value::logical(false), "F"},
      {field('M', 10), Value::memo("text"), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(encodeField(c.f, c.value, "t.dbf"), c.stored) << c.stored;
}

// Each case is wrong in type, size or calendar, and must throw rather than store something
// altered. The sizes sit at or near the limits: -999.50 needs seven characters in a field of six,
// and 2147483648 is one above the largest 32-bit integer. Currency holds four decimals in 64 bits,
// so its largest value is 922337203685477.5807 and 0.00001 has one decimal too many. Those amounts
// are parsed from text, since a double could not carry all their digits.
TEST(FieldCodec, RefusesWhatTheFieldCannotHold) {
  struct Case {
    FieldDesc f;
    Value value;
    const char* message;
  } cases[] = {
      {field('N', 5), Value::number(100000), "does not fit"},
      {field('N', 6, 2), Value::number(-999.5), "does not fit"},
      {field('N', 5), Value::text("12"), "needs a number"},
      {field('C', 5), Value::number(1), "needs a text"},
      {field('D', 8), Value::date(20260230), "is not a date"},
      {field('L', 1), Value::text("T"), "needs a logical"},
      {field('I', 4), Value::number(2147483648.0), "does not fit"},
      {field('I', 4), Value::number(-2147483649.0), "does not fit"},
      {field('I', 4), Value::number(Decimal::parse("1.5").value()), "does not fit"},
      {field('Y', 8), Value::number(Decimal::parse("922337203685477.5808").value()), "does not fit"},
      {field('Y', 8), Value::number(Decimal::parse("0.00001").value()), "does not fit"},
      {field('T', 8), Value::text("31-02-24 10:00:00"), "is not a date and time"},
      {field('T', 8), Value::text("01-02-24 24:00:00"), "is not a date and time"},
      {field('T', 8), Value::number(1), "needs a date and time"},
      {field('B', 8), Value::text("1"), "needs a number"},
  };
  for (const auto& c : cases) {
    try {
      encodeField(c.f, c.value, "t.dbf");
      // Reached only when nothing was thrown. The failure is not fatal, so the remaining cases
      // still run.
      ADD_FAILURE() << c.message << ": stored";
    } catch (const StoreRefused& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      // A result of 0 from rfind at position 0 means the message starts with the table's name, so
      // the user learns which file refused the value.
      EXPECT_EQ(std::string(e.what()).rfind("t.dbf: ", 0), 0u) << e.what();
    }
  }
}

// Takes ints so that values such as 0xFF need no cast in the braces, and appends them one by one
// so that zero bytes stay in the string instead of ending it.
std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out += static_cast<char>(b);
  return out;
}

// The binary fields of the later members: integer, currency, double,
// date-time and varchar, read and written as their readers do.
TEST(FieldCodec, BinaryFieldsReadAndWriteTheirValues) {
  struct Case {
    FieldDesc f;
    std::string stored;
    std::string shown;  // the exact number, or the text
  } cases[] = {
      {field('I', 4), bytes({0x07, 0, 0, 0}), "7"},
      {field('I', 4), bytes({0, 0, 0, 0x80}), "-2147483648"},
      {field('I', 4), bytes({0xFF, 0xFF, 0xFF, 0x7F}), "2147483647"},
      {field('Y', 8), bytes({0x10, 0x27, 0, 0, 0, 0, 0, 0}), "1.0000"},
      {field('Y', 8), bytes({0xEE, 0xD8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), "-1.0002"},
      {field('Y', 8), bytes({0, 0, 0, 0, 0, 0, 0, 0x80}), "-922337203685477.5808"},
      {field('B', 8), bytes({0, 0, 0, 0, 0, 0, 0x06, 0x40}), "2.75"},
      {field('B', 8), bytes({0, 0, 0, 0, 0, 0, 0xC0, 0xBF}), "-0.125"},
      {field('T', 8), bytes({0x60, 0x85, 0x25, 0x00, 0xA8, 0xFB, 0x87, 0x01}), "06-05-20 07:08:09"},
      {field('T', 8), bytes({0x8C, 0x3D, 0x25, 0x00, 0, 0, 0, 0}), "01-01-70 00:00:00"},
      {field('T', 8), bytes({0, 0, 0, 0, 0, 0, 0, 0}), "  -  -     :  :  "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    const Value v = decodeField(c.f, c.stored);
    if (v.type() == Value::Type::kNumber) {
      // Must be an ASSERT, because the next line dereferences the result.
      ASSERT_TRUE(v.exactNumber());
      EXPECT_EQ(v.exactNumber()->text(), c.shown);
    } else {
      EXPECT_EQ(v.asText(), c.shown);
    }
    // Encoding the decoded value must give the same bytes, which also shows that an empty
    // date-time is written as zeros.
    EXPECT_EQ(encodeField(c.f, v, "t.dbf"), c.stored) << "written back as read";
  }
  // Blanks in a date-time are the empty value too; a typed date-time takes
  // its century near the year given.
  EXPECT_EQ(decodeField(field('T', 8), std::string(8, ' ')).asText(), "  -  -     :  :  ");
  const std::string typed = encodeField(field('T', 8), Value::text("29-02-24 23:59:59"), "t.dbf");
  // With 1950 as the reference year, "24" means 1924, 26 years away, rather than 2024, 74 years
  // away. 29 February exists in both years, so the date check cannot hide a wrong century. The
  // expected bytes come from a year written in full.
  EXPECT_EQ(encodeValue(field('T', 8), Value::text("29-02-24 23:59:59"), "t.dbf", 1950).bytes,
            encodeField(field('T', 8), Value::text("29-02-1924 23:59:59"), "t.dbf"));
  EXPECT_EQ(decodeField(field('T', 8), typed).asText(), "29-02-24 23:59:59");
}

// Only a short value gives up its last byte to the length; a full one uses all six for text. The
// bytes alone cannot tell the two apart, so shortValue has to travel with them and be handed back
// to decodeField. Trailing blanks are not counted: "abc   " is stored with length 3 and padded to
// the full width again on reading. An empty text has length 0.
TEST(FieldCodec, VarcharKeepsItsLengthInItsLastByte) {
  const FieldDesc v = field('V', 6);
  const EncodedField shortOne = encodeValue(v, Value::text("abc   "), "t.dbf");
  EXPECT_TRUE(shortOne.shortValue);
  EXPECT_EQ(shortOne.bytes, std::string("abc  ") + '\x03');
  EXPECT_EQ(decodeField(v, shortOne.bytes, true).asText(), "abc   ");
  const EncodedField full = encodeValue(v, Value::text("abcdef"), "t.dbf");
  EXPECT_FALSE(full.shortValue);
  EXPECT_EQ(full.bytes, "abcdef");
  EXPECT_EQ(decodeField(v, full.bytes, false).asText(), "abcdef");
  EXPECT_EQ(encodeValue(v, Value::text(""), "t.dbf").bytes, std::string(5, ' ') + '\0');
}

}  // namespace
}  // namespace kuvo::table
