/*
 * Compiles index-style expressions against a record held in memory and checks the type and value
 * of their results, so no table file is needed. Compiling looks up the fields through the
 * RecordSource interface, and evaluating then reads their values from the same record. Unknown
 * names and bad syntax must fail at compile time with a message that names the problem. The last
 * test calls the non-exact comparison directly.
 */
#include "platform/expr/expression.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/files/errors.h"

namespace kuvo::table {
namespace {

// A record held in memory: NAME C(10), PRICE N(8,2), BORN D, OK L.
class FakeRecord : public RecordSource {
 public:
  // The last number of each field is its offset in a record, starting at 1 after the delete mark:
  // 1 + 10 = 11, 11 + 8 = 19, 19 + 8 = 27. PRICE holds three decimals although the field declares
  // two, which lets the tests tell the raw value from the formatted one.
  FakeRecord() {
    fields_ = {{"NAME", 'C', 10, 0, 1}, {"PRICE", 'N', 8, 2, 11}, {"BORN", 'D', 8, 0, 19}, {"OK", 'L', 1, 0, 27}};
    values_ = {Value::text("Peña      "), Value::number(-12.345), Value::date(19980521), Value::logical(true)};
  }
  // Positions count from 1 and 0 means not found. The comparison is case-sensitive, so
  // "field->name" is found only because the name arrives here in upper case.
  int fieldIndexOf(std::string_view name) const override {
    for (std::size_t i = 0; i < fields_.size(); ++i)
      if (fields_[i].name == name) return static_cast<int>(i + 1);
    return 0;
  }
  // Expects a position from 1 to 4 as fieldIndexOf gives it; its 0 for "not found" must not be
  // passed on.
  const FieldDesc& fieldDesc(int i) const override { return fields_[i - 1]; }
  Value fieldValue(int i) override { return values_[i - 1]; }
  std::uint32_t recno() const override { return 42; }
  bool deleted() const override { return false; }

 private:
  std::vector<FieldDesc> fields_;
  std::vector<Value> values_;
};

// Runs both phases on a fresh record, so an ExpressionError seen through it may come from
// compiling or from evaluating.
Value eval(const char* text) {
  FakeRecord r;
  return Expression::compile(text, r).evaluate(r);
}

// The less obvious cases: STR(PRICE) takes width 8 and two decimals from the field and rounds
// -12.345 to -12.35. Halves round away from zero, a result that rounds to zero loses its minus
// sign, and a number too wide becomes asterisks. NAME - 'x' moves the trailing blanks behind the
// x. UPPER leaves ñ alone. DESCEND replaces a byte by 256 minus its value, so 'A' (0x41) gives
// 0xBF.
TEST(Expression, TextResults) {
  struct Case {
    const char* expr;
    const char* result;
  } cases[] = {
      {"NAME", "Peña      "},           {"field->name", "Peña      "},    {"clients->NAME", "Peña      "},
      {"_FIELD->Name", "Peña      "},   {"UPPER(NAME)", "PEñA      "},    {"LOWER('AbC')", "abc"},
      {"TRIM(NAME) + '!'", "Peña!"},    {"NAME - 'x'", "Peñax      "},    {"ALLTRIM('  a  ')", "a"},
      {"LTRIM('  a ')", "a "},          {"RTRIM(' a  ')", " a"},          {"SUBSTR('abcdef', 2, 3)", "bcd"},
      {"SUBSTR('abcdef', 4)", "def"},   {"SUBSTR('abc', 9)", ""},         {"LEFT('abcdef', 2)", "ab"},
      {"RIGHT('abcdef', 2)", "ef"},     {"STR(PRICE)", "  -12.35"},       {"STR(5)", "         5"},
      {"STR(3.14159, 6, 2)", "  3.14"}, {"STR(1234567, 5)", "*****"},     {"STR(-0.04, 6, 1)", "   0.0"},
      {"STR(2.5, 3)", "  3"},           {"STR(-2.5, 3)", " -3"},          {"STRZERO(42, 5)", "00042"},
      {"DTOS(BORN)", "19980521"},       {"DTOC(BORN)", "21-05-98"},       {"IIF(OK, 'yes', 'no')", "yes"},
      {"IIF(.NOT. OK, 'yes', 'no')", "no"}, {"DESCEND('AB')", "\xbf\xbe"}, {"PADL('7', 3, '0')", "007"},
      {"[br] + \"ack\"", "brack"},      {"STR(RECNO(), 7)", "     42"},   {"DTOS(BORN + 11)", "19980601"},
  };
  for (const auto& c : cases) {
    Value v = eval(c.expr);
    EXPECT_EQ(v.typeLetter(), 'C') << c.expr;
    EXPECT_EQ(v.asText(), c.result) << c.expr;
  }
}

TEST(Expression, OtherResults) {
  // Arithmetic uses the stored -12.345; rounding it to the field's two decimals first would give
  // -24.70.
  EXPECT_EQ(eval("PRICE * 2").asNumber(), -24.69);
  // VAL skips leading blanks and stops at the first character that cannot belong to the number;
  // with no number at all it gives 0.
  EXPECT_EQ(eval("VAL('  -12.5xyz')").asNumber(), -12.5);
  EXPECT_EQ(eval("VAL('abc')").asNumber(), 0.0);
  EXPECT_EQ(eval("YEAR(BORN) + MONTH(BORN) + DAY(BORN)").asNumber(), 1998 + 5 + 21);
  EXPECT_EQ(eval("LEN(NAME)").asNumber(), 11);  // ñ is one code-page byte in files; here two UTF-8 bytes
  // Subtracting two dates gives days: 21 May less 1 May is 20.
  EXPECT_EQ(eval("BORN - CTOD('01-05-98')").asNumber(), 20);
  EXPECT_TRUE(eval("NAME = 'Pe'").asLogical());     // non-exact: a prefix matches
  EXPECT_FALSE(eval("NAME == 'Pe'").asLogical());   // exact
  EXPECT_TRUE(eval("PRICE < 0 .AND. OK").asLogical());
  EXPECT_TRUE(eval("'ñ' $ NAME .OR. .F.").asLogical());
  EXPECT_TRUE(eval("!(1 > 2)").asLogical());
  EXPECT_TRUE(eval("(1 + 2) * 3 = 9").asLogical());
  EXPECT_EQ(eval("BORN").typeLetter(), 'D');
}

TEST(Expression, UnknownPartsAreNamedWhenCompiled) {
  FakeRecord r;
  // Returns the error text, or "compiled" when nothing was thrown. That word contains none of the
  // expected messages, so an expression wrongly accepted fails its check.
  auto message = [&](const char* text) {
    try {
      Expression::compile(text, r);
    } catch (const ExpressionError& e) {
      return std::string(e.what());
    }
    return std::string("compiled");
  };
  EXPECT_NE(message("MYFUNC(NAME)").find("unknown function MYFUNC()"), std::string::npos);
  EXPECT_NE(message("NAME + NOSUCH").find("unknown field NOSUCH"), std::string::npos);
  EXPECT_NE(message("UPPER(NAME").find("\")\" is missing"), std::string::npos);
  EXPECT_NE(message("SUBSTR(NAME)").find("wrong number of arguments"), std::string::npos);
  EXPECT_NE(message("'open").find("not closed"), std::string::npos);
  EXPECT_NE(message("   ").find("empty"), std::string::npos);
  // Open parentheses and repeated minus signs both count as nesting, and too many give an ordinary
  // ExpressionError.
  EXPECT_NE(message(std::string(5000, '(').c_str()).find("nested too deeply"), std::string::npos);
  EXPECT_NE(message((std::string(3000, '-') + "1").c_str()).find("nested too deeply"), std::string::npos);
  EXPECT_EQ(eval("SUBSTR('abc', 1000000000000000000000000000000)").asText(), "");  // huge numbers clamp, never overflow
  EXPECT_THROW(eval("NAME + 1"), ExpressionError);  // type mismatch at evaluation
  EXPECT_THROW(eval("1 / 0"), ExpressionError);
}

// The comparison is not symmetric: the right text must be a prefix of the left, so an empty right
// side matches any text, while a longer one does not match.
TEST(Expression, NonExactComparison) {
  EXPECT_TRUE(nonExactEquals(Value::text("ABCDE"), Value::text("ABC")));
  EXPECT_TRUE(nonExactEquals(Value::text("ABC"), Value::text("")));
  EXPECT_FALSE(nonExactEquals(Value::text("AB"), Value::text("ABC")));
  EXPECT_FALSE(nonExactEquals(Value::text("abc"), Value::text("A")));  // case counts
  EXPECT_TRUE(nonExactEquals(Value::memo("memo text"), Value::text("memo")));
  EXPECT_TRUE(nonExactEquals(Value::number(5), Value::number(5.0)));
  // Numbers are compared by value, not by their digits, so 5 is no prefix of 50.
  EXPECT_FALSE(nonExactEquals(Value::number(5), Value::number(50)));
  EXPECT_TRUE(nonExactEquals(Value::date(19980501), Value::date(19980501)));
  EXPECT_FALSE(nonExactEquals(Value::date(0), Value::date(19980501)));
}

}  // namespace
}  // namespace kuvo::table
