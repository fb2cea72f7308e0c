// Key forms of the dBASE indexes: the 12-byte BCD numbers of .mdx tags
// (layout, order by value, round trips, refused text) and the doubles of
// .ndx keys and .mdx dates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/mdx/dbase_key.h"

namespace kuvo::table::mdx {
namespace {

std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  s.resize(kBcdLength, '\0');
  return s;
}

TEST(MdxKey, BcdLayoutOfTypicalFieldTexts) {
  const struct {
    const char* text;
    std::string key;
    const char* readBack;
  } cases[] = {
      {"      1001", bytes({0x38, 0x10, 0x10, 0x01}), "1001"},
      {"  -12.50", bytes({0x36, 0x8C, 0x12, 0x50}), "-12.5"},
      {"0.05", bytes({0x33, 0x04, 0x50}), "0.05"},
      {"+7", bytes({0x35, 0x04, 0x70}), "7"},
      {"1000000", bytes({0x3B, 0x04, 0x10}), "1000000"},
      {"0", bytes({0x34, 0x04}), "0"},
      {"   ", bytes({0x34, 0x04}), "0"},
      {" -0.000", bytes({0x34, 0x04}), "0"},  // no negative zero
      {"12345678901234567890", bytes({0x48, 0x4C, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56, 0x78, 0x90}),
       "12345678901234567890"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(bcdKey(c.text), c.key);
    EXPECT_EQ(textOfBcd(c.key), c.readBack);
    EXPECT_TRUE(bcdValid(c.key));
  }
}

TEST(MdxKey, BcdKeysCompareAsTheirNumbers) {
  const std::vector<std::string> ascending = {"-1e0x", "-100000", "-99.5", "-12.5", "-12.25", "-1", "-0.5", "-0.05",
                                              "0",     "0.001",   "0.01",  "0.5",   "1",      "9.99", "10", "10.01",
                                              "99",    "100",     "1001",  "99999999999999999999"};
  std::vector<std::string> keys;
  for (const std::string& t : ascending)
    if (t != "-1e0x") keys.push_back(bcdKey(t));
  for (std::size_t i = 0; i < keys.size(); ++i)
    for (std::size_t j = 0; j < keys.size(); ++j) {
      const int want = i < j ? -1 : i > j ? 1 : 0;
      EXPECT_EQ(compareKeys(KeyForm::kBcd, keys[i], keys[j]), want) << textOfBcd(keys[i]) << " vs " << textOfBcd(keys[j]);
    }
}

TEST(MdxKey, BcdOfDoublesAndRefusedText) {
  const struct {
    double value;
    const char* text;
  } cases[] = {{0.1, "0.1"}, {-3.25, "-3.25"}, {1e15, "1000000000000000"}, {123456789.125, "123456789.125"},
               {2.0 / 3.0, "0.666666666666667"}, {-0.0, "0"}, {999999999999999.9, "1000000000000000"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(bcdKeyOf(c.value), bcdKey(c.text));
  }
  for (const char* bad : {"1e3", "12a", "1.2.3", "--1", "123456789012345678901", "-", "."})
    EXPECT_THROW(bcdKey(bad), std::invalid_argument) << bad;
  EXPECT_THROW(bcdKeyOf(std::nan("")), std::invalid_argument);
  // A nibble above 9 is no BCD number; order stays defined for such keys.
  const std::string damaged = bytes({0x35, 0x04, 0xA0});
  EXPECT_FALSE(bcdValid(damaged));
  EXPECT_THROW(textOfBcd(damaged), std::invalid_argument);
  EXPECT_NE(compareKeys(KeyForm::kBcd, damaged, bcdKey("1")), 0);
  // A key whose first digit is 0 (another writer's, not normal) is read
  // by its value: 0.07 x 10^1 is 0.7.
  const std::string unnormal = bytes({0x35, 0x04, 0x07});
  EXPECT_EQ(textOfBcd(unnormal), "0.7");
  EXPECT_EQ(compareKeys(KeyForm::kBcd, unnormal, bcdKey("0.7")), 0);
  EXPECT_LT(compareKeys(KeyForm::kBcd, unnormal, bcdKey("0.71")), 0);
  EXPECT_GT(compareKeys(KeyForm::kBcd, unnormal, bcdKey("-5")), 0);
}

TEST(MdxKey, DoublesAreLittleEndianAndCompareAsNumbers) {
  EXPECT_EQ(doubleKey(1.0), std::string("\0\0\0\0\0\0\xF0\x3F", 8));
  EXPECT_EQ(doubleOfKey(doubleKey(2451545.0)), 2451545.0);
  const double values[] = {-1e10, -2.5, -0.0, 0.0, 1e-9, 1.0, 2440588.0, 2451545.0};
  for (double a : values)
    for (double b : values)
      EXPECT_EQ(compareKeys(KeyForm::kDouble, doubleKey(a), doubleKey(b)), a < b ? -1 : a > b ? 1 : 0) << a << " " << b;
  // Character keys compare as unsigned bytes over the shorter length.
  EXPECT_LT(compareKeys(KeyForm::kCharacter, "ABC", "ABD"), 0);
  EXPECT_GT(compareKeys(KeyForm::kCharacter, "\xC7", "Z"), 0);
  EXPECT_EQ(compareKeys(KeyForm::kCharacter, "AB", "ABZZ"), 0);
}

}  // namespace
}  // namespace kuvo::table::mdx
