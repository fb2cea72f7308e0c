// Key bytes of every type: the documented forms byte for byte, keys that
// sort as their values, which forms are certain, and the collation guess.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "platform/cdx/cdx_key.h"
#include "platform/files/errors.h"

namespace kuvo::table::cdx {
namespace {

// Builds the expected key from integers because the keys hold zero bytes and bytes above 0x7F; a
// plain literal turned into a string would end at its first zero.
std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out += static_cast<char>(b);
  return out;
}

// The table compares whole keys, so a changed sign rule, byte order or width fails at the row that
// shows it. Numbers are big-endian doubles: a positive one gets its top bit set, 3F F0 becoming BF
// F0, and a negative one has all its bits inverted, BF F0 00 becoming 40 0F FF. Minus zero must
// give the key of zero. Currency counts ten-thousandths, so 1.5 is 15000, or 3A 98.
TEST(CdxKeys, EachTypeHasItsDocumentedBytes) {
  // The second member is the width, given here for text only, and the third marks a nullable key.
  // That adds a leading byte, 80 for a value and 00 for null, so a nullable integer takes five
  // bytes and null sorts first.
  const KeyForm number{KeyType::kNumber}, date{KeyType::kDate}, integer{KeyType::kInteger},
      currency{KeyType::kCurrency}, logical{KeyType::kLogical}, text{KeyType::kCharacter, 5},
      nullable{KeyType::kInteger, 0, true};
  struct Case {
    const char* what;
    KeyForm form;
    Value value;
    std::string key;
  } cases[] = {
      {"1.0", number, Value::number(1.0), bytes({0xBF, 0xF0, 0, 0, 0, 0, 0, 0})},
      {"0", number, Value::number(0.0), bytes({0x80, 0, 0, 0, 0, 0, 0, 0})},
      {"-0", number, Value::number(-0.0), bytes({0x80, 0, 0, 0, 0, 0, 0, 0})},
      {"-1.0", number, Value::number(-1.0), bytes({0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"-0.5", number, Value::number(-0.5), bytes({0x40, 0x1F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"2000-01-01, day 2451545", date, Value::date(20000101), bytes({0xC1, 0x42, 0xB4, 0x2C, 0x80, 0, 0, 0})},
      {"the empty date", date, Value::date(0), bytes({0x80, 0, 0, 0, 0, 0, 0, 0})},
      {"integer 1 (as the real files)", integer, Value::number(1.0), bytes({0x80, 0, 0, 1})},
      {"integer -1", integer, Value::number(-1.0), bytes({0x7F, 0xFF, 0xFF, 0xFF})},
      {"currency 1.5", currency, Value::number(Decimal::ofScaled(15, 1)), bytes({0x80, 0, 0, 0, 0, 0, 0x3A, 0x98})},
      {"logical true", logical, Value::logical(true), "T"},
      {"logical false", logical, Value::logical(false), "F"},
      {"text padded", text, Value::text("ab"), "ab   "},
      {"text cut", text, Value::text("abcdefg"), "abcde"},
      {"null first", nullable, Value(), bytes({0, 0, 0, 0, 0})},
      {"nullable value", nullable, Value::number(1.0), bytes({0x80, 0x80, 0, 0, 1})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encodeKey(c.form, c.value), c.key) << c.what;
    // Null and short text must fill the form's full width too.
    EXPECT_EQ(encodeKey(c.form, c.value).size(), c.form.length()) << c.what;
  }
  const KeyForm stamp{KeyType::kDateTime};
  // Day 2451545 is 00 25 68 59 and noon, 43200000 milliseconds, is 02 93 2E 00, both big-endian
  // with no sign bit flipped. A plain date gives the same day with a zero time.
  EXPECT_EQ(encodeDateTimeKey(stamp, DateTime{20000101, 43200000}), bytes({0, 0x25, 0x68, 0x59, 0x02, 0x93, 0x2E, 0}));
  EXPECT_EQ(encodeDateTimeKey(stamp, DateTime{}), std::string(8, '\0'));
  EXPECT_EQ(encodeKey(stamp, Value::date(20000101)), bytes({0, 0x25, 0x68, 0x59, 0, 0, 0, 0}));
}

// Sorts the values, then compares the keys of neighbours. Strings of char compare as unsigned
// bytes, so 0x80 ranks above 0x7F as the keys need.
TEST(CdxKeys, KeysSortAsTheirValues) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> any(-1e6, 1e6);
  for (KeyType type : {KeyType::kNumber, KeyType::kInteger, KeyType::kCurrency}) {
    const KeyForm form{type};
    std::vector<double> values = {0.0, -0.0, 1e-300, -1e-300, 1e300, -1e300, 0.25, -0.25};
    for (int i = 0; i < 500; ++i) values.push_back(std::round(any(rng) * 100) / 100);
    // Integer keys have 32 bits, so fractions are dropped and 1e300 is brought down to 2e9, below
    // the limit of 2147483647. This makes duplicates, which the equal branch below covers.
    if (type != KeyType::kNumber)
      for (double& v : values) v = std::clamp(std::trunc(v), -2e9, 2e9);
    std::sort(values.begin(), values.end());
    for (std::size_t i = 1; i < values.size(); ++i) {
      const std::string a = encodeKey(form, Value::number(values[i - 1])), b = encodeKey(form, Value::number(values[i]));
      // Also met by 0.0 and -0.0, which compare equal and so must share one key.
      if (values[i - 1] == values[i]) EXPECT_EQ(a, b);
      else EXPECT_LT(a, b) << values[i - 1] << " " << values[i];
    }
  }
  const KeyForm date{KeyType::kDate};
  EXPECT_LT(encodeKey(date, Value::date(0)), encodeKey(date, Value::date(17000101)));
  EXPECT_LT(encodeKey(date, Value::date(19991231)), encodeKey(date, Value::date(20000101)));
  const KeyForm stamp{KeyType::kDateTime};
  // The day has to decide before the time: the earlier stamp has the largest time of a day, the
  // later one has zero.
  EXPECT_LT(encodeDateTimeKey(stamp, DateTime{19991231, 86399999}), encodeDateTimeKey(stamp, DateTime{20000101, 0}));
  EXPECT_LT(encodeKey(KeyForm{KeyType::kLogical}, Value::logical(false)),
            encodeKey(KeyForm{KeyType::kLogical}, Value::logical(true)));
}

TEST(CdxKeys, CertainFormsWrongTypesAndCollations) {
  // Being nullable is enough to make the otherwise certain integer form uncertain.
  const std::pair<KeyForm, bool> certainty[] = {
      {{KeyType::kCharacter, 10}, true}, {{KeyType::kNumber}, true},   {{KeyType::kDate}, true},
      {{KeyType::kInteger}, true},       {{KeyType::kCurrency}, false}, {{KeyType::kDateTime}, false},
      {{KeyType::kLogical}, false},      {{KeyType::kInteger, 0, true}, false},
  };
  for (const auto& [form, certain] : certainty) EXPECT_EQ(form.certain(), certain) << static_cast<int>(form.type);
  EXPECT_EQ(keyTypeOfField('B'), KeyType::kNumber);
  EXPECT_EQ(keyTypeOfField('Y'), KeyType::kCurrency);
  EXPECT_FALSE(keyTypeOfField('G'));
  // A value of the wrong type throws instead of being converted, and so does a date form handed to
  // the date-time encoder.
  EXPECT_THROW(encodeKey(KeyForm{KeyType::kDate}, Value::text("x")), ExpressionError);
  EXPECT_THROW(encodeKey(KeyForm{KeyType::kCharacter, 3}, Value::number(1)), ExpressionError);
  EXPECT_THROW(encodeDateTimeKey(KeyForm{KeyType::kDate}, DateTime{}), ExpressionError);
  // With the last argument true, equal lengths mean machine order, a doubled length means another
  // collation, and 31 against 30 fits neither. With it false the answer is machine although 8 and
  // 20 differ.
  EXPECT_EQ(detectCollation(30, 30, true), Collation::kMachine);
  EXPECT_EQ(detectCollation(60, 30, true), Collation::kNotMachine);
  EXPECT_EQ(detectCollation(31, 30, true), Collation::kUnknown);
  EXPECT_EQ(detectCollation(8, 20, false), Collation::kMachine);
}

}  // namespace
}  // namespace kuvo::table::cdx
