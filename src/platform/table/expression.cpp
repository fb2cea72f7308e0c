/*
 * Turns the text of a record expression into a tree of nodes and computes its value for one record
 * at a time. Expression::compile hands the text to Parser, which resolves field names to numbers
 * and checks function names and argument counts, so those mistakes surface before a record is
 * read. Expression::evaluate then walks the tree through evaluateNode, which calls callFunction
 * and binaryOp and fetches field values from the RecordSource. Operand types are checked only in
 * this second step, because a field's value is not looked at while compiling. The tree is not
 * changed after parsing and holds no record data, so one compiled expression serves many records.
 */
#include "platform/table/expression.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/table/errors.h"
#include "platform/table/number_text.h"
#include "platform/text/blanks.h"

namespace kuvo::table {

// Changes only a to z; all other bytes stay as they are whatever the locale, and the length is
// kept. The parser relies on it to match names and dotted words in any case.
std::string upperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// For two texts the right one only has to be a prefix: "ABC" = "AB" holds, "AB" = "ABC" does not,
// and an empty right text equals every left text. Blanks are not padded here, unlike in
// compareValues.
bool nonExactEquals(const Value& left, const Value& right) {
  if (left.isText() && right.isText()) {
    const std::string& r = right.asText();
    const std::string& l = left.asText();
    return l.size() >= r.size() && std::memcmp(l.data(), r.data(), r.size()) == 0;
  }
  return left == right;
}

namespace {

enum class Fn {
  kUpper, kLower, kStr, kStrZero, kDtos, kDtoc, kSubstr, kLeft, kRight, kTrim, kLtrim, kAlltrim,
  kVal, kIif, kDescend, kRecno, kPadr, kPadl, kPadc, kSpace, kReplicate, kChr, kYear, kMonth,
  kDay, kLen, kAsc, kDeleted, kCtod, kEmpty
};

// The argument limits are inclusive. Parser::call enforces them, which lets callFunction index the
// arguments without checking again.
struct FnInfo {
  const char* name;
  Fn fn;
  int minArgs, maxArgs;
};

// Names must be in upper case, since Parser::call compares them with an upper-cased identifier.
// Two names may share one Fn, as TRIM and RTRIM do; a new Fn also needs its case in callFunction.
constexpr FnInfo kFunctions[] = {
    {"UPPER", Fn::kUpper, 1, 1},     {"LOWER", Fn::kLower, 1, 1},   {"STR", Fn::kStr, 1, 3},
    {"STRZERO", Fn::kStrZero, 1, 3}, {"DTOS", Fn::kDtos, 1, 1},     {"DTOC", Fn::kDtoc, 1, 1},
    {"SUBSTR", Fn::kSubstr, 2, 3},   {"LEFT", Fn::kLeft, 2, 2},     {"RIGHT", Fn::kRight, 2, 2},
    {"TRIM", Fn::kTrim, 1, 1},       {"RTRIM", Fn::kTrim, 1, 1},    {"LTRIM", Fn::kLtrim, 1, 1},
    {"ALLTRIM", Fn::kAlltrim, 1, 1}, {"VAL", Fn::kVal, 1, 1},       {"IIF", Fn::kIif, 3, 3},
    {"IF", Fn::kIif, 3, 3},          {"DESCEND", Fn::kDescend, 1, 1}, {"RECNO", Fn::kRecno, 0, 0},
    {"PADR", Fn::kPadr, 2, 3},       {"PADL", Fn::kPadl, 2, 3},     {"PADC", Fn::kPadc, 2, 3},
    {"SPACE", Fn::kSpace, 1, 1},     {"REPLICATE", Fn::kReplicate, 2, 2}, {"CHR", Fn::kChr, 1, 1},
    {"YEAR", Fn::kYear, 1, 1},       {"MONTH", Fn::kMonth, 1, 1},   {"DAY", Fn::kDay, 1, 1},
    {"LEN", Fn::kLen, 1, 1},         {"ASC", Fn::kAsc, 1, 1},       {"DELETED", Fn::kDeleted, 0, 0},
    {"CTOD", Fn::kCtod, 1, 1},       {"EMPTY", Fn::kEmpty, 1, 1},
};

enum class Op { kAdd, kSub, kMul, kDiv, kMod, kEq, kExactEq, kNe, kLt, kLe, kGt, kGe, kIn, kAnd, kOr };

}  // namespace

// `kind` decides which other members count: `literal`, `field`, or `fn` and `op` together with
// `args`. A binary node has two args, .NOT. and negation have one, and a call has as many as were
// written.
struct Expression::Node {
  enum class Kind { kLiteral, kField, kCall, kBinary, kNot, kNegate } kind;
  Value literal;
  int field = 0;
  Fn fn = Fn::kUpper;
  Op op = Op::kAdd;
  std::vector<std::shared_ptr<const Node>> args;
};

namespace {

using NodePtr = std::shared_ptr<const Expression::Node>;
using Node = Expression::Node;

// Recursive descent with one method per precedence level, loosest first: .OR., .AND., .NOT.,
// comparison, + and -, then * / %, then signs. Each level calls the next tighter one for its
// operands. The parser keeps a view of the text and a reference to the fields, so both must
// outlive it; the finished nodes refer to neither.
class Parser {
 public:
  Parser(std::string_view text, const RecordSource& fields) : s_(text), fields_(fields) {}

  NodePtr parseAll() {
    NodePtr n = parseOr();
    skipBlanks();
    // Text that no rule has taken is an error rather than being ignored; at most ten characters of
    // it are quoted.
    if (pos_ < s_.size()) fail("unexpected \"" + std::string(s_.substr(pos_, 10)) + "\"");
    return n;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw ExpressionError("expression \"" + std::string(s_) + "\": " + what);
  }
  void skipBlanks() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
  }
  // `word` must be given in upper case, as only the input is folded. On a mismatch nothing but
  // leading blanks is consumed, so callers can try one word after another.
  bool eatWord(const char* word) {  // .AND. and friends, any case
    skipBlanks();
    std::size_t n = std::strlen(word);
    if (pos_ + n > s_.size()) return false;
    if (upperAscii(s_.substr(pos_, n)) != word) return false;
    pos_ += n;
    return true;
  }
  // Matches a plain prefix, so where one token begins another the longer must be tried first. Near
  // the end of the text compare() sees a shorter piece, which simply does not match.
  bool eat(const char* tok) {
    skipBlanks();
    std::size_t n = std::strlen(tok);
    if (s_.compare(pos_, n, tok) != 0) return false;
    pos_ += n;
    return true;
  }
  static NodePtr binary(Op op, NodePtr a, NodePtr b) {
    auto n = std::make_shared<Node>();
    n->kind = Node::Kind::kBinary;
    n->op = op;
    n->args = {std::move(a), std::move(b)};
    return n;
  }
  // Nesting is bounded, so that no input can exhaust the stack.
  struct Depth {
    int& depth;
    explicit Depth(int& d) : depth(d) { ++depth; }
    ~Depth() { --depth; }
    Depth(const Depth&) = delete;
    Depth& operator=(const Depth&) = delete;
  };
  void checkDepth() const {
    if (depth_ > kMaxDepth) fail("it is nested too deeply");
  }

  NodePtr parseOr() {
    Depth guard(depth_);
    checkDepth();
    NodePtr left = parseAnd();
    while (eatWord(".OR.")) left = binary(Op::kOr, left, parseAnd());
    return left;
  }
  NodePtr parseAnd() {
    NodePtr left = parseNot();
    while (eatWord(".AND.")) left = binary(Op::kAnd, left, parseNot());
    return left;
  }
  // Binds looser than a comparison, so .NOT. A = B negates the whole comparison. Calling itself
  // for the operand allows repeated negation.
  NodePtr parseNot() {
    Depth guard(depth_);
    checkDepth();
    skipBlanks();
    // A "!" directly followed by "=" is left alone, because that pair is the not-equal operator.
    if (eatWord(".NOT.") || (pos_ < s_.size() && s_[pos_] == '!' && (pos_ + 1 >= s_.size() || s_[pos_ + 1] != '=') && eat("!"))) {
      auto n = std::make_shared<Node>();
      n->kind = Node::Kind::kNot;
      n->args = {parseNot()};
      return n;
    }
    return parseComparison();
  }
  // Takes at most one comparison: in A = B = C the second "=" stays unread and parseAll rejects
  // it. Parentheses are needed to compare the result of a comparison.
  NodePtr parseComparison() {
    NodePtr left = parseAdditive();
    // Tried in this order, so longer tokens stand before their own prefixes. With "<" ahead of
    // "<>", A <> B would stop at the ">" as an unexpected character.
    static const std::pair<const char*, Op> kOps[] = {{"==", Op::kExactEq}, {"!=", Op::kNe}, {"<>", Op::kNe},
                                                     {"<=", Op::kLe},       {">=", Op::kGe}, {"=", Op::kEq},
                                                     {"#", Op::kNe},        {"<", Op::kLt},  {">", Op::kGt},
                                                     {"$", Op::kIn}};
    for (const auto& [tok, op] : kOps)
      if (eat(tok)) return binary(op, left, parseAdditive());
    return left;
  }
  // The loop groups from the left, so 10 - 3 - 2 becomes (10 - 3) - 2 and gives 5.
  NodePtr parseAdditive() {
    NodePtr left = parseMultiplicative();
    for (;;) {
      if (eat("+")) left = binary(Op::kAdd, left, parseMultiplicative());
      else if (peekMinus()) left = binary(Op::kSub, left, parseMultiplicative());
      else return left;
    }
  }
  // Consumes the minus when it returns true, despite its name. A "->" is not taken as a minus, so
  // 5->X ends in a syntax error instead of a subtraction.
  bool peekMinus() {
    skipBlanks();
    if (pos_ < s_.size() && s_[pos_] == '-' && (pos_ + 1 >= s_.size() || s_[pos_ + 1] != '>')) {
      ++pos_;
      return true;
    }
    return false;
  }
  NodePtr parseMultiplicative() {
    NodePtr left = parseUnary();
    for (;;) {
      if (eat("*")) left = binary(Op::kMul, left, parseUnary());
      else if (eat("/")) left = binary(Op::kDiv, left, parseUnary());
      else if (eat("%")) left = binary(Op::kMod, left, parseUnary());
      else return left;
    }
  }
  // A sign binds tighter than multiplication: -A * B is (-A) * B. A leading plus adds no node and
  // no type check.
  NodePtr parseUnary() {
    Depth guard(depth_);
    checkDepth();
    if (peekMinus()) {
      auto n = std::make_shared<Node>();
      n->kind = Node::Kind::kNegate;
      n->args = {parseUnary()};
      return n;
    }
    if (eat("+")) return parseUnary();
    return parsePrimary();
  }
  NodePtr literal(Value v) {
    auto n = std::make_shared<Node>();
    n->kind = Node::Kind::kLiteral;
    n->literal = std::move(v);
    return n;
  }
  NodePtr parsePrimary() {
    skipBlanks();
    if (pos_ >= s_.size()) fail("it ends too early");
    char c = s_[pos_];
    if (c == '(') {
      ++pos_;
      // Parentheses leave no node of their own; grouping shows only in the shape of the tree.
      NodePtr inner = parseOr();
      if (!eat(")")) fail("a \")\" is missing");
      return inner;
    }
    if (c == '"' || c == '\'' || c == '[') {
      char close = c == '[' ? ']' : c;
      // There is no escape character: the text runs to the first matching closer. A text
      // containing one kind of quote has to be written with another, as in "it's" or [say "no"].
      auto end = s_.find(close, pos_ + 1);
      if (end == std::string_view::npos) fail("a text is not closed");
      std::string text(s_.substr(pos_ + 1, end - pos_ - 1));
      pos_ = end + 1;
      return literal(Value::text(std::move(text)));
    }
    if ((c >= '0' && c <= '9') || c == '.') {
      // The logical constants come before numbers because both may start with a dot.
      if (eatWord(".T.") || eatWord(".Y.")) return literal(Value::logical(true));
      if (eatWord(".F.") || eatWord(".N.")) return literal(Value::logical(false));
      std::size_t start = pos_;
      while (pos_ < s_.size() && ((s_[pos_] >= '0' && s_[pos_] <= '9') || s_[pos_] == '.')) ++pos_;
      return literal(Value::number(parseNumber(s_.substr(start, pos_ - start))));
    }
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      std::string name = identifier();
      skipBlanks();
      // The arrow must be tested before "(" and before a plain field. What stands in front of it
      // is not checked, as all names resolve against the one record source.
      if (eat("->")) {  // FIELD->NAME, _FIELD->NAME, alias->NAME: the alias is dropped
        skipBlanks();
        name = identifier();
        return fieldNode(name);
      }
      if (eat("(")) return call(name);
      return fieldNode(name);
    }
    fail("unexpected \"" + std::string(1, c) + "\"");
  }
  std::string identifier() {
    std::size_t start = pos_;
    while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_')) ++pos_;
    if (start == pos_) fail("a name is missing");
    return upperAscii(s_.substr(start, pos_ - start));
  }
  // Field number 0 means there is no such field; singleField uses 0 in the same sense.
  NodePtr fieldNode(const std::string& name) {
    int index = fields_.fieldIndexOf(name);
    if (index == 0) fail("unknown field " + name);
    auto n = std::make_shared<Node>();
    n->kind = Node::Kind::kField;
    n->field = index;
    return n;
  }
  NodePtr call(const std::string& name) {
    const FnInfo* info = nullptr;
    for (const auto& f : kFunctions)
      if (name == f.name) info = &f;
    if (!info) fail("unknown function " + name + "()");
    auto n = std::make_shared<Node>();
    n->kind = Node::Kind::kCall;
    n->fn = info->fn;
    if (!eat(")")) {
      // Each argument is a full expression. After a comma another one must follow, so F(1,) fails
      // in parsePrimary.
      do n->args.push_back(parseOr());
      while (eat(","));
      if (!eat(")")) fail("a \")\" is missing after the arguments of " + name + "()");
    }
    int count = static_cast<int>(n->args.size());
    if (count < info->minArgs || count > info->maxArgs) fail("wrong number of arguments for " + name + "()");
    return n;
  }

  // Counts guarded calls, not parentheses. Every bracket or call argument passes parseOr, parseNot
  // and parseUnary and so costs three: twenty nested brackets reach 63 and parse, the twenty-first
  // goes over 64.
  static constexpr int kMaxDepth = 64;
  std::string_view s_;
  const RecordSource& fields_;
  std::size_t pos_ = 0;
  int depth_ = 0;
};

[[noreturn]] void typeError(const char* what) {
  throw ExpressionError(std::string("type mismatch: ") + what);
}

// The result may refer into `v`. When `v` is a temporary made by arg(i) it ends with the
// statement, which is why callers copy the text before using it further.
const std::string& text(const Value& v, const char* fn) {
  if (!v.isText()) typeError(fn);
  return v.asText();
}

double number(const Value& v, const char* fn) {
  if (v.type() != Value::Type::kNumber) typeError(fn);
  return v.asNumber();
}

std::int32_t date(const Value& v, const char* fn) {
  if (v.type() != Value::Type::kDate) typeError(fn);
  return v.asDate();
}

// For lengths and repeat counts: the fraction is dropped and the result kept within 0 to 65535, so
// 2.9 gives 2 and -3 gives 0. The upper limit also bounds how much memory SPACE or the PAD
// functions can ask for.
int count(double n) { return n < 0 ? 0 : n > 65535 ? 65535 : static_cast<int>(n); }

// A number as a whole count of days or characters, clamped so that any
// value, however large, converts safely.
long clampedLong(double n) {
  // NaN would pass both range tests below, and converting it to an integer is undefined.
  if (!(n == n)) return 0;  // NaN
  if (n > 1e9) return 1000000000L;
  if (n < -1e9) return -1000000000L;
  return static_cast<long>(n);
}

std::string trimRight(std::string_view s) { return std::string(text::trimRight(s)); }
std::string trimLeft(std::string_view s) { return std::string(text::trimLeft(s)); }

// A date is the number year * 10000 + month * 100 + day, so its eight digits sort in date order.
// The empty date 0 becomes eight blanks, which keeps the width and sorts before every digit.
std::string dtos(std::int32_t d) {
  if (d == 0) return std::string(8, ' ');
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08d", d);
  return buf;
}

std::string dtoc(std::int32_t d) { return dateText(d); }

// Returns -1, 0 or 1. With `exactText` the shorter text is padded with blanks to the longer one.
// Without it only the right text's length counts: "ABC" against "AB" gives 0, so "ABC" > "AB" is
// false, while "AB" against "ABC" compares a blank with "C" and gives -1.
int compareValues(const Value& a, const Value& b, bool exactText) {
  if (a.isText() && b.isText()) {
    const std::string& l = a.asText();
    const std::string& r = b.asText();
    std::size_t n = exactText ? std::max(l.size(), r.size()) : r.size();
    for (std::size_t i = 0; i < n; ++i) {
      // Compared as unsigned, so that bytes above 127 sort after ASCII whether or not char is
      // signed.
      unsigned char x = i < l.size() ? static_cast<unsigned char>(l[i]) : ' ';
      unsigned char y = i < r.size() ? static_cast<unsigned char>(r[i]) : ' ';
      if (x != y) return x < y ? -1 : 1;
    }
    return 0;
  }
  // Nothing is converted between types; a date against a number throws.
  if (a.type() != b.type()) typeError("comparison");
  double x = 0, y = 0;
  switch (a.type()) {
    case Value::Type::kNumber: x = a.asNumber(); y = b.asNumber(); break;
    case Value::Type::kDate: x = a.asDate(); y = b.asDate(); break;
    case Value::Type::kLogical: x = a.asLogical(); y = b.asLogical(); break;
    default: return 0;
  }
  return x < y ? -1 : x > y ? 1 : 0;
}

Value evaluateNode(const Node& n, RecordSource& rec);

Value callFunction(const Node& n, RecordSource& rec) {
  // Evaluates on demand and again at every call. A case that needs an argument twice should keep
  // it in a local, and IIF depends on the branch not chosen never being evaluated.
  auto arg = [&](std::size_t i) { return evaluateNode(*n.args[i], rec); };
  const std::size_t argc = n.args.size();
  switch (n.fn) {
    case Fn::kUpper: return Value::text(upperAscii(text(arg(0), "UPPER")));
    case Fn::kLower: {
      std::string s = text(arg(0), "LOWER");
      for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      return Value::text(s);
    }
    case Fn::kStr:
    case Fn::kStrZero: {
      Value v = arg(0);
      double x = number(v, "STR");
      int width = 10, decimals = 0;
      // A bare field brings its own width and decimals: for a field of length 8 with 2 decimals,
      // STR(PRICE) uses 8 and 2, while STR(PRICE + 0) is no longer a field node and uses 10 and 0.
      if (argc == 1 && n.args[0]->kind == Node::Kind::kField) {
        const FieldDesc& f = rec.fieldDesc(n.args[0]->field);
        width = f.length;
        decimals = f.decimals;
      }
      if (argc >= 2) width = count(number(arg(1), "STR"));
      if (argc >= 3) decimals = count(number(arg(2), "STR"));
      std::string s = strOf(x, width, decimals);
      if (n.fn == Fn::kStrZero) {
        bool negative = s.find('-') != std::string::npos;
        std::erase(s, '-');
        for (char& c : s)
          if (c == ' ') c = '0';
        if (negative && !s.empty()) s[0] = '-';
      }
      return Value::text(s);
    }
    case Fn::kDtos: return Value::text(dtos(date(arg(0), "DTOS")));
    case Fn::kDtoc: return Value::text(dtoc(date(arg(0), "DTOC")));
    case Fn::kSubstr: {
      std::string s = text(arg(0), "SUBSTR");
      long start = clampedLong(number(arg(1), "SUBSTR"));
      // Positions count from 1, and a negative one counts from the end: for "ABCDEF" and -2 this
      // gives 6 - 2 + 1 = 5, hence "EF". Zero, or a position before the beginning, becomes 1 on
      // the next line.
      if (start < 0) start = static_cast<long>(s.size()) + start + 1;
      if (start < 1) start = 1;
      // Also covers an empty text, and keeps the offset given to substr within the text, since
      // substr throws beyond its end.
      if (static_cast<std::size_t>(start) > s.size()) return Value::text("");
      std::size_t len = argc >= 3 ? static_cast<std::size_t>(count(number(arg(2), "SUBSTR"))) : std::string::npos;
      return Value::text(s.substr(static_cast<std::size_t>(start - 1), len));
    }
    case Fn::kLeft: {
      std::string s = text(arg(0), "LEFT");
      return Value::text(s.substr(0, static_cast<std::size_t>(count(number(arg(1), "LEFT")))));
    }
    case Fn::kRight: {
      std::string s = text(arg(0), "RIGHT");
      // Capped at the text's length, or the unsigned subtraction below would wrap around.
      auto k = std::min<std::size_t>(static_cast<std::size_t>(count(number(arg(1), "RIGHT"))), s.size());
      return Value::text(s.substr(s.size() - k));
    }
    case Fn::kTrim: return Value::text(trimRight(text(arg(0), "TRIM")));
    case Fn::kLtrim: return Value::text(trimLeft(text(arg(0), "LTRIM")));
    case Fn::kAlltrim: return Value::text(trimLeft(trimRight(text(arg(0), "ALLTRIM"))));
    case Fn::kVal: return Value::number(parseNumber(text(arg(0), "VAL")));
    case Fn::kIif: {
      Value c = arg(0);
      if (c.type() != Value::Type::kLogical) typeError("IIF");
      return c.asLogical() ? arg(1) : arg(2);
    }
    case Fn::kDescend: {
      Value v = arg(0);
      if (v.isText()) {
        std::string s = v.asText();
        // Each byte becomes 256 minus itself, so "A" (65) turns into 191 and "B" (66) into 190,
        // and an ascending sort lists them in reverse. Byte 0 maps to itself. Applying it twice
        // restores the text.
        for (char& c : s) c = static_cast<char>((256 - static_cast<unsigned char>(c)) % 256);
        return Value::text(s);
      }
      if (v.type() == Value::Type::kNumber) return Value::number(-v.asNumber());
      typeError("DESCEND");
    }
    case Fn::kRecno: return Value::number(rec.recno());
    case Fn::kPadr:
    case Fn::kPadl:
    case Fn::kPadc: {
      Value v = arg(0);
      std::string s = v.isText() ? v.asText() : v.type() == Value::Type::kNumber ? trimLeft(strOf(v.asNumber(), 20, 0)) : dtoc(date(v, "PAD"));
      std::size_t width = static_cast<std::size_t>(count(number(arg(1), "PAD")));
      // The added blank makes an empty fill text mean a blank, so that [0] has a character to
      // take.
      char fill = argc >= 3 ? (text(arg(2), "PAD") + " ")[0] : ' ';
      // A text that is too long is cut: with "ABCDE" and width 3, PADL keeps the right end "CDE"
      // and the other two keep "ABC".
      if (s.size() >= width) return Value::text(n.fn == Fn::kPadl ? s.substr(s.size() - width) : s.substr(0, width));
      std::size_t gap = width - s.size();
      if (n.fn == Fn::kPadr) return Value::text(s + std::string(gap, fill));
      if (n.fn == Fn::kPadl) return Value::text(std::string(gap, fill) + s);
      // An odd gap puts the extra fill character on the right: "AB" padded to 5 gets one before
      // and two after.
      return Value::text(std::string(gap / 2, fill) + s + std::string(gap - gap / 2, fill));
    }
    case Fn::kSpace: return Value::text(std::string(static_cast<std::size_t>(count(number(arg(0), "SPACE"))), ' '));
    case Fn::kReplicate: {
      std::string s = text(arg(0), "REPLICATE"), out;
      int times = count(number(arg(1), "REPLICATE"));
      // Whole copies are added until 65535 characters are reached, so the last copy may go past
      // that length.
      for (int i = 0; i < times && out.size() < 65535; ++i) out += s;
      return Value::text(out);
    }
    case Fn::kChr: return Value::text(std::string(1, static_cast<char>(static_cast<int>(number(arg(0), "CHR")) & 0xFF)));
    // The date's decimal digits are split: 20240305 gives 2024 here, 202403 % 100 = 3 for the
    // month and 5 for the day.
    case Fn::kYear: return Value::number(date(arg(0), "YEAR") / 10000);
    case Fn::kMonth: return Value::number((date(arg(0), "MONTH") / 100) % 100);
    case Fn::kDay: return Value::number(date(arg(0), "DAY") % 100);
    case Fn::kLen: {
      Value v = arg(0);
      return Value::number(static_cast<double>(text(v, "LEN").size()));
    }
    case Fn::kAsc: {
      std::string s = text(arg(0), "ASC");
      return Value::number(s.empty() ? 0 : static_cast<unsigned char>(s[0]));
    }
    case Fn::kDeleted: return Value::logical(rec.deleted());
    case Fn::kCtod: {
      std::string s = text(arg(0), "CTOD");
      int d = 0, m = 0, y = 0;
      // Expects day, month and year joined by dashes; text that does not yield all three numbers
      // gives the empty date instead of an error. A year below 100 is placed in the 1900s, so 24
      // means 1924.
      if (std::sscanf(s.c_str(), "%d-%d-%d", &d, &m, &y) != 3) return Value::date(0);
      if (y < 100) y += 1900;
      return Value::date(makeDate(y, m, d));
    }
    case Fn::kEmpty: {
      Value v = arg(0);
      switch (v.type()) {
        case Value::Type::kNumber: return Value::logical(v.asNumber() == 0);
        case Value::Type::kDate: return Value::logical(v.asDate() == 0);
        case Value::Type::kLogical: return Value::logical(!v.asLogical());
        case Value::Type::kNil: return Value::logical(true);
        // Text counts as empty when it has no characters or only blanks, tabs and line ends.
        default: return Value::logical(v.asText().find_first_not_of(" \r\n\t") == std::string::npos);
      }
    }
  }
  typeError("function");
}

Value binaryOp(Op op, const Value& a, const Value& b) {
  switch (op) {
    case Op::kAdd:
      if (a.isText() && b.isText()) return Value::text(a.asText() + b.asText());
      if (a.type() == Value::Type::kNumber && b.type() == Value::Type::kNumber)
        return Value::number(a.asNumber() + b.asNumber());
      // An empty date stays empty whatever is added. Otherwise the sum is made on day numbers, so
      // month ends need no special care, and a fraction is dropped: adding 1.9 adds one day.
      if (a.type() == Value::Type::kDate && b.type() == Value::Type::kNumber)
        return Value::date(a.asDate() == 0 ? 0 : daysToDate(dateToDays(a.asDate()) + clampedLong(b.asNumber())));
      // Swapping the operands lands in the branch above, so this recurses only once.
      if (a.type() == Value::Type::kNumber && b.type() == Value::Type::kDate) return binaryOp(op, b, a);
      // typeError does not return, so control cannot run on into the subtraction case.
      typeError("+");
    case Op::kSub:
      if (a.isText() && b.isText()) {
        // Trailing blanks of the left text move to the end of the result.
        std::string left = a.asText();
        // "AB  " - "CD" gives "ABCD  ". The result is always as long as both operands together, so
        // fields of fixed width still give a key of fixed width.
        std::string trimmed = trimRight(left);
        return Value::text(trimmed + b.asText() + std::string(left.size() - trimmed.size(), ' '));
      }
      if (a.type() == Value::Type::kNumber && b.type() == Value::Type::kNumber)
        return Value::number(a.asNumber() - b.asNumber());
      if (a.type() == Value::Type::kDate && b.type() == Value::Type::kDate)
        return Value::number(static_cast<double>(dateToDays(a.asDate()) - dateToDays(b.asDate())));
      if (a.type() == Value::Type::kDate && b.type() == Value::Type::kNumber)
        return Value::date(a.asDate() == 0 ? 0 : daysToDate(dateToDays(a.asDate()) - clampedLong(b.asNumber())));
      typeError("-");
    case Op::kMul: return Value::number(number(a, "*") * number(b, "*"));
    case Op::kDiv: {
      double d = number(b, "/");
      if (d == 0) throw ExpressionError("division by zero");
      return Value::number(number(a, "/") / d);
    }
    case Op::kMod: {
      double d = number(b, "%");
      if (d == 0) throw ExpressionError("division by zero");
      // The remainder takes the sign of the left operand: -7 % 3 is -1.
      return Value::number(std::fmod(number(a, "%"), d));
    }
    // Text equality goes by prefix through nonExactEquals; only == compares texts over their full
    // padded length.
    case Op::kEq: return Value::logical(a.isText() ? nonExactEquals(a, b) : compareValues(a, b, false) == 0);
    case Op::kExactEq: return Value::logical(compareValues(a, b, true) == 0);
    case Op::kNe: return Value::logical(a.isText() ? !nonExactEquals(a, b) : compareValues(a, b, false) != 0);
    case Op::kLt: return Value::logical(compareValues(a, b, false) < 0);
    case Op::kLe: return Value::logical(compareValues(a, b, false) <= 0);
    case Op::kGt: return Value::logical(compareValues(a, b, false) > 0);
    case Op::kGe: return Value::logical(compareValues(a, b, false) >= 0);
    // True when the left text occurs inside the right one; an empty left text is found in every
    // text.
    case Op::kIn: return Value::logical(text(b, "$").find(text(a, "$")) != std::string::npos);
    case Op::kAnd:
    case Op::kOr: break;
  }
  typeError("operator");
}

Value evaluateNode(const Node& n, RecordSource& rec) {
  switch (n.kind) {
    case Node::Kind::kLiteral: return n.literal;
    case Node::Kind::kField: return rec.fieldValue(n.field);
    case Node::Kind::kCall: return callFunction(n, rec);
    case Node::Kind::kNot: {
      Value v = evaluateNode(*n.args[0], rec);
      if (v.type() != Value::Type::kLogical) typeError(".NOT.");
      return Value::logical(!v.asLogical());
    }
    case Node::Kind::kNegate: return Value::number(-number(evaluateNode(*n.args[0], rec), "-"));
    case Node::Kind::kBinary: {
      // Handled here and not in binaryOp because the right side may have to be skipped: in N <> 0
      // .AND. 10 / N > 1 the division is not reached when N is 0. The type of a skipped side is
      // not checked either.
      if (n.op == Op::kAnd || n.op == Op::kOr) {
        Value a = evaluateNode(*n.args[0], rec);
        if (a.type() != Value::Type::kLogical) typeError(".AND./.OR.");
        if (n.op == Op::kAnd && !a.asLogical()) return a;
        if (n.op == Op::kOr && a.asLogical()) return a;
        Value b = evaluateNode(*n.args[1], rec);
        if (b.type() != Value::Type::kLogical) typeError(".AND./.OR.");
        return b;
      }
      // C++ leaves open which of the two operands is evaluated first, so neither may depend on a
      // side effect of the other.
      return binaryOp(n.op, evaluateNode(*n.args[0], rec), evaluateNode(*n.args[1], rec));
    }
  }
  typeError("expression");
}

}  // namespace

// `fields` is used only during the call, but the nodes keep its field numbers, so records
// evaluated later must number their fields the same way. `text_` keeps the text as given, while
// error messages quote it without trailing blanks.
Expression Expression::compile(std::string_view text, const RecordSource& fields) {
  Expression e;
  e.text_ = std::string(text);
  std::string_view trimmed = text;
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
  if (trimmed.find_first_not_of(' ') == std::string_view::npos) throw ExpressionError("the expression is empty");
  e.root_ = Parser(trimmed, fields).parseAll();
  return e;
}

Value Expression::evaluate(RecordSource& record) const { return evaluateNode(*root_, record); }

// Gives 0 unless the whole expression is one field. Since brackets and a leading plus leave no
// node, (PRICE) still counts as one. createNtxIndex uses this to take a numeric key's width and
// decimals from the field.
int Expression::singleField() const { return root_->kind == Node::Kind::kField ? root_->field : 0; }

}  // namespace kuvo::table
