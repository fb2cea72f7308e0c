// Field bytes to values and back, without a file: every type, the edges of
// widths and decimals, and the values a field refuses.
#include "platform/dbf/field_codec.h"

#include <gtest/gtest.h>

#include "platform/files/errors.h"

namespace kuvo::table {
namespace {

FieldDesc field(char type, int length, int decimals = 0, bool writable = true) {
  FieldDesc f;
  f.name = "F";
  f.type = type;
  f.length = length;
  f.decimals = decimals;
  f.writable = writable;
  return f;
}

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
  };
  for (const auto& c : cases) {
    try {
      encodeField(c.f, c.value, "t.dbf");
      ADD_FAILURE() << c.message << ": stored";
    } catch (const StoreRefused& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).rfind("t.dbf: ", 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace kuvo::table
