// The functions FoxPro tags use in their key and FOR expressions, as those
// expressions are written, over a deleted record and a live one.
#include <gtest/gtest.h>

#include <vector>

#include "platform/expr/expression.h"
#include "platform/files/errors.h"

namespace kuvo::table {
namespace {

// LAST C(8), FIRST C(6), ID I, BORN D, TOTAL N(9,2).
class TagRecord : public RecordSource {
 public:
  explicit TagRecord(bool deleted) : deleted_(deleted) {
    fields_ = {{"LAST", 'C', 8, 0, 1}, {"FIRST", 'C', 6, 0, 9}, {"ID", 'I', 4, 0, 15}, {"BORN", 'D', 8, 0, 19},
               {"TOTAL", 'N', 9, 2, 27}};
    values_ = {Value::text("Garcia  "), Value::text(" Ana  "), Value::number(Decimal::ofInteger(-7)),
               Value::date(20240229), Value::number(Decimal::ofScaled(123456, 2))};
  }
  int fieldIndexOf(std::string_view name) const override {
    for (std::size_t i = 0; i < fields_.size(); ++i)
      if (fields_[i].name == name) return static_cast<int>(i + 1);
    return 0;
  }
  const FieldDesc& fieldDesc(int i) const override { return fields_[static_cast<std::size_t>(i - 1)]; }
  Value fieldValue(int i) override { return values_[static_cast<std::size_t>(i - 1)]; }
  std::uint32_t recno() const override { return 3; }
  bool deleted() const override { return deleted_; }

 private:
  bool deleted_;
  std::vector<FieldDesc> fields_;
  std::vector<Value> values_;
};

Value eval(const char* text, bool deleted = false) {
  TagRecord r(deleted);
  return Expression::compile(text, r).evaluate(r);
}

TEST(IndexFunctions, TagExpressionsGiveTheirKeys) {
  struct Case {
    const char* expression;
    std::string key;
  } cases[] = {
      {"UPPER(LAST)+UPPER(FIRST)", "GARCIA   ANA  "},
      {"LEFT(LAST, 3)+SUBSTR(FIRST, 2, 3)", "GarAna"},
      {"STR(TOTAL, 10, 2)+DTOS(BORN)", "   1234.5620240229"},
      {"STR(ID, 5)", "   -7"},
      {"ALLTRIM(FIRST)+'/'+ALLTRIM(LAST)", "Ana/Garcia"},
      {"PADL(ALLTRIM(FIRST), 6, '*')", "***Ana"},
      {"PADR(ALLTRIM(FIRST), 5)", "Ana  "},
      {"PADR(LAST, 3)", "Gar"},
      {"IIF(TOTAL > 1000, 'BIG', 'SMALL')", "BIG"},
      {"IIF(DELETED(), 'D', 'A') + LAST", "AGarcia  "},
      {"TTOC(BORN, 1)", "20240229000000"},
      {"TTOC(BORN)", "29-02-24 00:00:00"},
      {"TTOC(CTOD(''), 1)", std::string(14, ' ')},
      {"BINTOC(ID)", std::string("\x7f\xff\xff\xf9", 4)},
      {"BINTOC(1)", std::string("\x80\x00\x00\x01", 4)},
      {"BINTOC(-128, 1)", std::string("\x00", 1)},
      {"BINTOC(300, 2)", std::string("\x81\x2c", 2)},
      {"BINTOC(0, 8)", std::string("\x80\x00\x00\x00\x00\x00\x00\x00", 8)},
      {"BINTOC(ID) + UPPER(LAST)", std::string("\x7f\xff\xff\xf9GARCIA  ", 12)},
  };
  for (const Case& c : cases) {
    const Value v = eval(c.expression);
    EXPECT_EQ(v.typeLetter(), 'C') << c.expression;
    EXPECT_EQ(v.asText(), c.key) << c.expression;
  }
  EXPECT_EQ(eval("IIF(DELETED(), 'D', 'A') + LAST", true).asText(), "DGarcia  ");
  EXPECT_TRUE(eval("DELETED()", true).asLogical());
  EXPECT_FALSE(eval(".NOT. DELETED()", true).asLogical());
}

TEST(IndexFunctions, BintocSortsAsTheNumbers) {
  const double numbers[] = {-2147483648.0, -70000, -1, 0, 1, 255, 256, 70000, 2147483647.0};
  std::string previous;
  for (double n : numbers) {
    TagRecord r(false);
    const std::string expr = "BINTOC(" + std::to_string(static_cast<long long>(n)) + ")";
    const std::string key = Expression::compile(expr, r).evaluate(r).asText();
    EXPECT_LT(previous, key) << expr;
    previous = key;
  }
}

TEST(IndexFunctions, WhatTheyRefuse) {
  const char* refused[] = {
      "TTOC(LAST, 1)",        // a date-time's shown text cannot give its century exactly
      "BINTOC(LAST)",         // not a number
      "BINTOC(128, 1)",       // out of range for one byte
      "BINTOC(2147483648)",   // out of range for four
      "BINTOC(1, 3)",         // no such size
  };
  for (const char* text : refused) EXPECT_THROW(eval(text), ExpressionError) << text;
}

}  // namespace
}  // namespace kuvo::table
