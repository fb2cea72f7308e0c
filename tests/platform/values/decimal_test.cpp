// Exact decimals: reading, rounding, formatting, comparing and the sums
// and products the expression language makes of them, at the widths
// numeric fields allow and past what a double holds.
#include "platform/values/decimal.h"

#include <gtest/gtest.h>

namespace kuvo::table {
namespace {

// Turns a literal into a Decimal for the tests below. Text that does not parse is recorded as a
// failure and becomes Decimal(), so the calling test goes on instead of reading an empty optional.
Decimal d(const char* text) {
  auto v = Decimal::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.value_or(Decimal());
}

TEST(Decimal, ParsesExactlyWhatIsWritten) {
  struct Case {
    const char* text;
    const char* value;  // null: not a number
  } cases[] = {
      {"0", "0"},
      {"  -12.50 ", "-12.50"},
      {"+7", "7"},
      {".5", "0.5"},
      {"5.", "5"},
      {"-0.00", "0.00"},  // zero is never negative
      {"0001", "1"},
      {"9007199254740993", "9007199254740993"},  // 2^53 + 1: no double holds it
      {"12345678901234.5678", "12345678901234.5678"},
      {"99999999999999999999999999999999999999", "99999999999999999999999999999999999999"},
      {"999999999999999999999999999999999999999", nullptr},  // 39 digits
      {"", nullptr},
      {"-", nullptr},
      {"1.2.3", nullptr},
      {"1e5", nullptr},
      {"12 3", nullptr},
      {"***", nullptr},
      {"- 5", nullptr},
  };
  for (const auto& c : cases) {
    auto v = Decimal::parse(c.text);
    if (!c.value) {
      EXPECT_FALSE(v.has_value()) << '"' << c.text << '"';
      continue;
    }
    ASSERT_TRUE(v.has_value()) << '"' << c.text << '"';
    // Comparing text rather than value also pins the scale: "-12.50" keeps its last zero, while
    // "0001" loses its leading ones.
    EXPECT_EQ(v->text(), c.value);
  }
}

TEST(Decimal, FormatsEveryWidthExactly) {
  // Every width from 15 to 20, whole and with decimals, round trips digit
  // for digit through the field form.
  for (int width = 15; width <= 20; ++width) {
    for (int decimals : {0, 2, 4}) {
      std::string digits;
      // The point and the decimals come out of the width: width 15 with 2 decimals leaves 12 whole
      // digits, 123456789123.
      for (int i = 0; i < width - (decimals ? decimals + 1 : 0); ++i) digits += static_cast<char>('1' + i % 9);
      std::string text = digits;
      // Zeros before the 7 (".07", ".0007") show that places after the point are not dropped or
      // shifted.
      if (decimals) text += "." + std::string(static_cast<std::size_t>(decimals - 1), '0') + "7";
      const auto shown = d(text.c_str()).format(width, decimals);
      ASSERT_TRUE(shown.has_value()) << text;
      EXPECT_EQ(*shown, text);
      // The minus takes the first digit's place, so the text still fills the width exactly.
      const std::string negative = "-" + text.substr(1);
      EXPECT_EQ(d(negative.c_str()).format(width, decimals), negative);
    }
  }
}

TEST(Decimal, RoundsHalfAwayFromZeroAndRefusesWhatDoesNotFit) {
  struct Case {
    const char* value;
    int width, decimals;
    const char* text;  // null: does not fit
  } cases[] = {
      {"1.005", 6, 2, "  1.01"},  {"-1.005", 6, 2, " -1.01"}, {"2.675", 6, 2, "  2.68"},
      {"1.0049", 6, 2, "  1.00"}, {"-0.004", 5, 2, " 0.00"},  {"0.5", 3, 0, "  1"},
      {"-0.5", 3, 0, " -1"},      {"99.95", 4, 1, nullptr},   {"99.95", 5, 1, "100.0"},
      {"0.5", 4, 2, "0.50"},      {"12", 2, 0, "12"},         {"-12", 2, 0, nullptr},
      {"1234567890123456789", 19, 0, "1234567890123456789"},
      {"12345678901234.56785", 19, 4, "12345678901234.5679"},
  };
  for (const auto& c : cases) {
    auto text = d(c.value).format(c.width, c.decimals);
    if (!c.text) {
      EXPECT_FALSE(text.has_value()) << c.value;
    } else {
      ASSERT_TRUE(text.has_value()) << c.value;
      EXPECT_EQ(*text, c.text) << c.value;
    }
  }
}

TEST(Decimal, ComparesAcrossScales) {
  EXPECT_EQ(d("1.50").compare(d("1.5")), 0);
  EXPECT_EQ(d("1.50"), d("1.5"));
  // As doubles these two would be equal, since 2^53 + 1 rounds to 2^53.
  EXPECT_LT(d("9007199254740992").compare(d("9007199254740993")), 0);
  EXPECT_LT(d("-2").compare(d("-1.999999999999999999")), 0);
  EXPECT_GT(d("0.0000001").compare(d("0")), 0);
  EXPECT_LT(d("-0.0000001").compare(d("0")), 0);
  EXPECT_EQ(d("-0").compare(d("0")), 0);
  EXPECT_GT(d("12345678901234567890").compare(d("12345678901234567889.99")), 0);
}

TEST(Decimal, SumsAndProductsAreExactUntilTheyOverflow) {
  EXPECT_EQ(d("9007199254740992").plus(d("1"))->text(), "9007199254740993");
  EXPECT_EQ(d("0.1").plus(d("0.2"))->text(), "0.3");
  EXPECT_EQ(d("5").plus(d("-7.25"))->text(), "-2.25");
  // The decimals of the factors add up: one and two give the three of -3.375.
  EXPECT_EQ(d("1.5").times(d("-2.25"))->text(), "-3.375");
  // Both results would be 10^38, which has 39 digits, one more than a Decimal holds.
  EXPECT_FALSE(d("99999999999999999999999999999999999999").plus(d("1")).has_value());
  EXPECT_FALSE(d("10000000000000000000").times(d("10000000000000000000")).has_value());
}

TEST(Decimal, DoublesBecomeTheirShortestDecimal) {
  EXPECT_EQ(Decimal::ofDouble(0.1)->text(), "0.1");
  // The double nearest 1.005 lies slightly below it; taking the shortest decimal that reads back
  // as the same double restores the written value, so it can later round up to 1.01.
  EXPECT_EQ(Decimal::ofDouble(1.005)->text(), "1.005");
  EXPECT_EQ(Decimal::ofDouble(-2.5)->text(), "-2.5");
  EXPECT_EQ(Decimal::ofDouble(1e20)->text(), "100000000000000000000");
  // 1e300 has 301 digits before the point, so there is no Decimal for it, while the 21 digits of
  // 1e20 fit.
  EXPECT_FALSE(Decimal::ofDouble(1e300).has_value());
  EXPECT_DOUBLE_EQ(d("12345.678").toDouble(), 12345.678);
}

}  // namespace
}  // namespace kuvo::table
