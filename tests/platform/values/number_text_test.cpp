#include "platform/values/number_text.h"

#include <gtest/gtest.h>

namespace kuvo::table {
namespace {

TEST(NumberText, FormatsAtWidthAndDecimals) {
  struct Case {
    double value;
    int width, decimals;
    const char* text;  // null: does not fit
  } cases[] = {
      {123, 6, 0, "   123"},   {-123, 6, 0, "  -123"},  {1.5, 6, 1, "   1.5"},   {-1.5, 6, 1, "  -1.5"},
      {-0.5, 6, 1, "  -0.5"},  {0, 6, 1, "   0.0"},    {-99.9, 5, 1, "-99.9"},   {-12.34, 8, 2, "  -12.34"},
      {0.5, 4, 2, "0.50"},     {1.005, 6, 2, "  1.01"}, {2.675, 6, 2, "  2.68"},  {-0.004, 5, 2, " 0.00"},
      {99.95, 4, 1, nullptr},  {1000, 3, 0, nullptr},   {-100, 3, 0, nullptr},    {7, 1, 0, "7"},
      {123456789012.0, 12, 0, "123456789012"},
  };
  for (const auto& c : cases) {
    auto text = formatNumber(c.value, c.width, c.decimals);
    if (c.text == nullptr) {
      EXPECT_FALSE(text.has_value()) << c.value;
    } else {
      ASSERT_TRUE(text.has_value()) << c.value;
      EXPECT_EQ(*text, c.text) << c.value;
    }
  }
  EXPECT_EQ(strOf(1000, 3, 0), "***");
  EXPECT_EQ(strOf(3.14159, 3, 2), "3.1");  // decimals shrink to width - 2
}

TEST(NumberText, ParsesFieldTextLeniently) {
  struct Case {
    const char* text;
    const char* value;
  } cases[] = {{"   12.50", "12.50"}, {"  -0.01", "-0.01"}, {"      ", "0"},  {"*****", "0"},
               {"12abc", "12"},     {"-", "0"},            {"0.1", "0.1"},   {"1,5", "1.5"},
               {" 1234567890123456789", "1234567890123456789"}};
  for (const auto& c : cases) EXPECT_EQ(parseNumber(c.text).text(), c.value) << '"' << c.text << '"';
}

TEST(NumberText, FieldTextShowsEveryValueTheFieldHolds) {
  struct Case {
    const char* stored;
    int width, decimals;
    const char* shown;
  } cases[] = {
      {"1234567890123456789", 19, 0, "1234567890123456789"},
      {" 999999999999999999", 19, 0, " 999999999999999999"},
      {"9999999999999999.99", 19, 2, "9999999999999999.99"},
      {"12345678901234.5678", 19, 4, "12345678901234.5678"},
      {"12345", 5, 2, "12345"},           // written without the field's decimals by another program
      {"-1.5", 5, 2, "-1.50"},
      {"123.456", 7, 2, " 123.46"},       // more decimals than the field: rounded
      {"99999.999", 8, 2, "********"},    // rounds past the field's width
  };
  for (const auto& c : cases)
    EXPECT_EQ(fieldNumberText(Value::number(parseNumber(c.stored)), c.width, c.decimals), c.shown) << c.stored;
}

TEST(NumberText, DoublesWithNoExactDecimalShowAtTheFieldsDecimals) {
  // A double of a B field too small or too large for 38 digits: rounded to
  // the decimals first (5e-324 is 0 with them), asterisks only when the
  // whole part does not fit.
  struct Case {
    double value;
    int width, decimals;
    const char* shown;
  } cases[] = {
      {5e-324, 20, 2, "                0.00"},
      {-5e-324, 20, 2, "                0.00"},  // never "-0.00"
      {5e-324, 20, 0, "                   0"},
      {1e-300, 20, 18, "0.000000000000000000"},
      {1e300, 20, 2, "********************"},
      {-1e38, 20, 2, "********************"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fieldNumberText(Value::number(c.value), c.width, c.decimals), c.shown) << c.value;
    EXPECT_EQ(strOf(Value::number(c.value), c.width, c.decimals), c.shown) << c.value;
  }
}

}  // namespace
}  // namespace kuvo::table
