// Compiling an expression, and evaluating its tree: fields, literals,
// operators (the functions are in their own table).
#include "platform/expr/expression.h"

#include <cmath>
#include <cstring>

#include "platform/files/errors.h"
#include "platform/expr/expression_node.h"
#include "platform/text/blanks.h"

namespace kuvo::table {

// Only the 26 ASCII letters change, whatever the locale. The length never changes, which lets
// prefixOf keep its byte count when UPPER wraps a prefix.
std::string upperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// "SMITH" = "SM" holds, "SM" = "SMITH" does not. The size test must come before memcmp, which
// would otherwise read past the end of a shorter left text. No blanks are filled in here, unlike
// in compareValues.
bool nonExactEquals(const Value& left, const Value& right) {
  if (left.isText() && right.isText()) {
    const std::string& r = right.asText();
    const std::string& l = left.asText();
    return l.size() >= r.size() && std::memcmp(l.data(), r.data(), r.size()) == 0;
  }
  return left == right;
}

namespace expr {

[[noreturn]] void typeError(const char* what) {
  throw ExpressionError(std::string("type mismatch: ") + what);
}

// The reference points into v, so a caller that passes a temporary must copy the text within the
// same statement.
const std::string& text(const Value& v, const char* fn) {
  if (!v.isText()) typeError(fn);
  return v.asText();
}

double number(const Value& v, const char* fn) {
  if (v.type() != Value::Type::kNumber) typeError(fn);
  return v.asNumber();
}

// Gives the day as the number yyyymmdd, with 0 for the empty date. The date-time is asked for
// first, so a value that carries one is accepted whatever type it reports.
std::int32_t date(const Value& v, const char* fn) {
  if (const auto& dt = v.asDateTime()) return dt->date;  // a date-time's day
  if (v.type() != Value::Type::kDate) typeError(fn);
  return v.asDate();
}

long clampedLong(double n) {
  if (!(n == n)) return 0;  // NaN
  if (n > 1e9) return 1000000000L;
  if (n < -1e9) return -1000000000L;
  return static_cast<long>(n);
}

namespace {

// a + b, a - b or a * b of two numbers: exact when both are and the
// result fits 38 digits, else in floating point.
enum class Arithmetic { kPlus, kMinus, kTimes };
// The callers must have checked that both values are numbers. An empty result from the exact way
// is no error: the operation is then done again on doubles.
Value arithmetic(const Value& a, const Value& b, Arithmetic op) {
  if (a.exactNumber() && b.exactNumber()) {
    const Decimal& x = *a.exactNumber();
    const Decimal& y = *b.exactNumber();
    const std::optional<Decimal> r = op == Arithmetic::kPlus    ? x.plus(y)
                                     : op == Arithmetic::kMinus ? x.plus(y.negated())
                                                                : x.times(y);
    if (r) return Value::number(*r);
  }
  const double x = a.asNumber(), y = b.asNumber();
  return Value::number(op == Arithmetic::kPlus ? x + y : op == Arithmetic::kMinus ? x - y : x * y);
}

// Only the sign of the result counts. With exactText false the right text sets the length: "SMITH"
// against "SM" gives 0, while "SM" against "SMITH" gives -1, since the missing third byte counts
// as a blank and sorts before "I".
int compareValues(const Value& a, const Value& b, bool exactText) {
  if (a.isText() && b.isText()) {
    const std::string& l = a.asText();
    const std::string& r = b.asText();
    std::size_t n = exactText ? std::max(l.size(), r.size()) : r.size();
    for (std::size_t i = 0; i < n; ++i) {
      unsigned char x = i < l.size() ? static_cast<unsigned char>(l[i]) : ' ';
      unsigned char y = i < r.size() ? static_cast<unsigned char>(r[i]) : ' ';
      if (x != y) return x < y ? -1 : 1;
    }
    return 0;
  }
  if (a.type() != b.type()) typeError("comparison");
  double x = 0, y = 0;
  switch (a.type()) {
    case Value::Type::kNumber:
      // Exact numbers compare as decimals, since two long ones that differ may round to the same
      // double.
      if (a.exactNumber() && b.exactNumber()) return a.exactNumber()->compare(*b.exactNumber());
      x = a.asNumber();
      y = b.asNumber();
      break;
    case Value::Type::kDate: x = a.asDate(); y = b.asDate(); break;
    case Value::Type::kLogical: x = a.asLogical(); y = b.asLogical(); break;
    default: return 0;
  }
  return x < y ? -1 : x > y ? 1 : 0;
}


// .AND. and .OR. are answered by evaluateNode before it would call this. typeError does not
// return, so a case that ends with it does not run into the next.
Value binaryOp(Op op, const Value& a, const Value& b) {
  switch (op) {
    case Op::kAdd:
      if (a.isText() && b.isText()) return Value::text(a.asText() + b.asText());
      if (a.type() == Value::Type::kNumber && b.type() == Value::Type::kNumber)
        return arithmetic(a, b, Arithmetic::kPlus);
      // The sum goes through a day count because yyyymmdd has gaps: 20240131 plus 1 is 20240201.
      // An empty date stays empty whatever is added.
      if (a.type() == Value::Type::kDate && b.type() == Value::Type::kNumber)
        return Value::date(a.asDate() == 0 ? 0 : daysToDate(dateToDays(a.asDate()) + clampedLong(b.asNumber())));
      // With the operands swapped the branch above takes them, so this recursion is one step deep.
      if (a.type() == Value::Type::kNumber && b.type() == Value::Type::kDate) return binaryOp(op, b, a);
      typeError("+");
    case Op::kSub:
      if (a.isText() && b.isText()) {
        // Trailing blanks of the left text move to the end of the result.
        std::string left = a.asText();
        // "AB  " - "CD" gives "ABCD  ". The result is as long as both texts together, so a key
        // built from texts of fixed width keeps its own width.
        const std::string trimmed(text::trimRight(left));
        return Value::text(trimmed + b.asText() + std::string(left.size() - trimmed.size(), ' '));
      }
      if (a.type() == Value::Type::kNumber && b.type() == Value::Type::kNumber)
        return arithmetic(a, b, Arithmetic::kMinus);
      if (a.type() == Value::Type::kDate && b.type() == Value::Type::kDate)
        return Value::number(static_cast<double>(dateToDays(a.asDate()) - dateToDays(b.asDate())));
      if (a.type() == Value::Type::kDate && b.type() == Value::Type::kNumber)
        return Value::date(a.asDate() == 0 ? 0 : daysToDate(dateToDays(a.asDate()) - clampedLong(b.asNumber())));
      typeError("-");
    case Op::kMul:
      // These two calls only check types; arithmetic gets the values themselves, so exact numbers
      // stay exact.
      number(a, "*");
      number(b, "*");
      return arithmetic(a, b, Arithmetic::kTimes);
    case Op::kDiv: {
      double d = number(b, "/");
      if (d == 0) throw ExpressionError("division by zero");
      return Value::number(number(a, "/") / d);
    }
    case Op::kMod: {
      double d = number(b, "%");
      if (d == 0) throw ExpressionError("division by zero");
      // fmod keeps fractions and takes the sign of the left number: 7.5 % 2 is 1.5 and -7 % 3 is
      // -1.
      return Value::number(std::fmod(number(a, "%"), d));
    }
    case Op::kEq: return Value::logical(a.isText() ? nonExactEquals(a, b) : compareValues(a, b, false) == 0);
    case Op::kExactEq: return Value::logical(compareValues(a, b, true) == 0);
    case Op::kNe: return Value::logical(a.isText() ? !nonExactEquals(a, b) : compareValues(a, b, false) != 0);
    case Op::kLt: return Value::logical(compareValues(a, b, false) < 0);
    case Op::kLe: return Value::logical(compareValues(a, b, false) <= 0);
    case Op::kGt: return Value::logical(compareValues(a, b, false) > 0);
    case Op::kGe: return Value::logical(compareValues(a, b, false) >= 0);
    case Op::kIn: return Value::logical(text(b, "$").find(text(a, "$")) != std::string::npos);
    case Op::kAnd:
    case Op::kOr: break;
  }
  typeError("operator");
}


}  // namespace

Value evaluateNode(const Node& n, RecordSource& rec) {
  switch (n.kind) {
    case Node::Kind::kLiteral: return n.literal;
    case Node::Kind::kField: return rec.fieldValue(n.field);
    case Node::Kind::kCall: return n.fn->call(CallArgs(n, rec));
    case Node::Kind::kNot: {
      Value v = evaluateNode(*n.args[0], rec);
      if (v.type() != Value::Type::kLogical) typeError(".NOT.");
      return Value::logical(!v.asLogical());
    }
    case Node::Kind::kNegate: {
      const Value v = evaluateNode(*n.args[0], rec);
      number(v, "-");
      return v.exactNumber() ? Value::number(v.exactNumber()->negated()) : Value::number(-v.asNumber());
    }
    case Node::Kind::kBinary: {
      // The left side may decide alone: where X is 0, X <> 0 .AND. 10 / X > 1 gives false without
      // dividing. An error on the right shows only when that side is evaluated.
      if (n.op == Op::kAnd || n.op == Op::kOr) {
        Value a = evaluateNode(*n.args[0], rec);
        if (a.type() != Value::Type::kLogical) typeError(".AND./.OR.");
        if (n.op == Op::kAnd && !a.asLogical()) return a;
        if (n.op == Op::kOr && a.asLogical()) return a;
        Value b = evaluateNode(*n.args[1], rec);
        if (b.type() != Value::Type::kLogical) typeError(".AND./.OR.");
        return b;
      }
      // C++ leaves open which argument is evaluated first, so when both sides fail, either error
      // may be the one reported.
      return binaryOp(n.op, evaluateNode(*n.args[0], rec), evaluateNode(*n.args[1], rec));
    }
  }
  typeError("expression");
}

}  // namespace expr

// text_ keeps the text as given, blanks included; only the parser gets the trimmed one. This is
// where root_ is set, and the other methods use it without a null test.
Expression Expression::compile(std::string_view text, const RecordSource& fields) {
  Expression e;
  e.text_ = std::string(text);
  const std::string_view trimmed = text::trimRight(text);
  if (trimmed.empty()) throw ExpressionError("the expression is empty");
  e.root_ = expr::parse(trimmed, fields);
  return e;
}

Value Expression::evaluate(RecordSource& record) const { return expr::evaluateNode(*root_, record); }

int Expression::singleField() const { return root_->kind == Node::Kind::kField ? root_->field : 0; }

namespace {

std::optional<double> literalNumber(const Expression::Node& n) {
  if (n.kind != Expression::Node::Kind::kLiteral || n.literal.type() != Value::Type::kNumber) return std::nullopt;
  return n.literal.asNumber();
}

// Goes down the first arguments to the field, then narrows the result on the way back. For
// UPPER(LEFT(NAME, 5)) with a 20-byte NAME the length starts at 20, LEFT makes it 5, and UPPER
// sets the flag. Any other function on the way gives no prefix.
std::optional<Expression::TextPrefix> prefixOf(const Expression::Node& n, const RecordSource& fields) {
  using Kind = Expression::Node::Kind;
  if (n.kind == Kind::kField) {
    const FieldDesc& f = fields.fieldDesc(n.field);
    if (f.type != 'C') return std::nullopt;
    return Expression::TextPrefix{n.field, false, static_cast<std::size_t>(f.length)};
  }
  if (n.kind != Kind::kCall || n.args.empty()) return std::nullopt;
  auto inner = prefixOf(*n.args[0], fields);
  if (!inner) return std::nullopt;
  const std::string_view name = n.fn->name;
  if (name == "UPPER" && n.args.size() == 1) {
    inner->upper = true;
    return inner;
  }
  // LEFT(x, n) and SUBSTR(x, 1, n): the first n bytes.
  std::optional<double> count;
  if (name == "LEFT" && n.args.size() == 2) count = literalNumber(*n.args[1]);
  // The start must be the literal 1, because SUBSTR(x, 2, 5) is no prefix; an empty optional does
  // not equal 1.0 either.
  if (name == "SUBSTR" && n.args.size() == 3 && literalNumber(*n.args[1]) == 1.0) count = literalNumber(*n.args[2]);
  if (!count || *count < 1) return std::nullopt;
  // The shortest cut wins: LEFT(LEFT(f, 3), 10) stays at 3 bytes, and LEFT(f, 50) of a 20-byte
  // field at 20.
  inner->length = std::min(inner->length, static_cast<std::size_t>(*count));
  return inner;
}

}  // namespace

// The tree holds field numbers only, so `fields` must number its fields as the source given to
// compile did.
std::optional<Expression::TextPrefix> Expression::textPrefix(const RecordSource& fields) const {
  return prefixOf(*root_, fields);
}

}  // namespace kuvo::table
