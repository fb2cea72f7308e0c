// The expression parser: precedence climbing from .OR. down to the
// primaries, with names resolved as they are read.
#include <cctype>
#include <cstring>

#include "platform/files/errors.h"
#include "platform/expr/expression_node.h"
#include "platform/values/number_text.h"

namespace kuvo::table::expr {
namespace {

class Parser {
 public:
  Parser(std::string_view text, const RecordSource& fields) : s_(text), fields_(fields) {}

  NodePtr parseAll() {
    NodePtr n = parseOr();
    skipBlanks();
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
  bool eatWord(const char* word) {  // .AND. and friends, any case
    skipBlanks();
    std::size_t n = std::strlen(word);
    if (pos_ + n > s_.size()) return false;
    if (upperAscii(s_.substr(pos_, n)) != word) return false;
    pos_ += n;
    return true;
  }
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
  NodePtr parseNot() {
    Depth guard(depth_);
    checkDepth();
    skipBlanks();
    if (eatWord(".NOT.") || (pos_ < s_.size() && s_[pos_] == '!' && (pos_ + 1 >= s_.size() || s_[pos_ + 1] != '=') && eat("!"))) {
      auto n = std::make_shared<Node>();
      n->kind = Node::Kind::kNot;
      n->args = {parseNot()};
      return n;
    }
    return parseComparison();
  }
  NodePtr parseComparison() {
    NodePtr left = parseAdditive();
    static const std::pair<const char*, Op> kOps[] = {{"==", Op::kExactEq}, {"!=", Op::kNe}, {"<>", Op::kNe},
                                                     {"<=", Op::kLe},       {">=", Op::kGe}, {"=", Op::kEq},
                                                     {"#", Op::kNe},        {"<", Op::kLt},  {">", Op::kGt},
                                                     {"$", Op::kIn}};
    for (const auto& [tok, op] : kOps)
      if (eat(tok)) return binary(op, left, parseAdditive());
    return left;
  }
  NodePtr parseAdditive() {
    NodePtr left = parseMultiplicative();
    for (;;) {
      if (eat("+")) left = binary(Op::kAdd, left, parseMultiplicative());
      else if (peekMinus()) left = binary(Op::kSub, left, parseMultiplicative());
      else return left;
    }
  }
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
      NodePtr inner = parseOr();
      if (!eat(")")) fail("a \")\" is missing");
      return inner;
    }
    if (c == '"' || c == '\'' || c == '[') {
      char close = c == '[' ? ']' : c;
      auto end = s_.find(close, pos_ + 1);
      if (end == std::string_view::npos) fail("a text is not closed");
      std::string text(s_.substr(pos_ + 1, end - pos_ - 1));
      pos_ = end + 1;
      return literal(Value::text(std::move(text)));
    }
    if ((c >= '0' && c <= '9') || c == '.') {
      if (eatWord(".T.") || eatWord(".Y.")) return literal(Value::logical(true));
      if (eatWord(".F.") || eatWord(".N.")) return literal(Value::logical(false));
      std::size_t start = pos_;
      while (pos_ < s_.size() && ((s_[pos_] >= '0' && s_[pos_] <= '9') || s_[pos_] == '.')) ++pos_;
      return literal(Value::number(parseNumber(s_.substr(start, pos_ - start))));
    }
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      std::string name = identifier();
      skipBlanks();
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
  NodePtr fieldNode(const std::string& name) {
    int index = fields_.fieldIndexOf(name);
    if (index == 0) fail("unknown field " + name);
    auto n = std::make_shared<Node>();
    n->kind = Node::Kind::kField;
    n->field = index;
    return n;
  }
  NodePtr call(const std::string& name) {
    const Function* info = findFunction(name);
    if (!info) fail("unknown function " + name + "()");
    auto n = std::make_shared<Node>();
    n->kind = Node::Kind::kCall;
    n->fn = info;
    if (!eat(")")) {
      do n->args.push_back(parseOr());
      while (eat(","));
      if (!eat(")")) fail("a \")\" is missing after the arguments of " + name + "()");
    }
    int count = static_cast<int>(n->args.size());
    if (count < info->minArgs || count > info->maxArgs) fail("wrong number of arguments for " + name + "()");
    return n;
  }

  static constexpr int kMaxDepth = 64;
  std::string_view s_;
  const RecordSource& fields_;
  std::size_t pos_ = 0;
  int depth_ = 0;
};

}  // namespace

NodePtr parse(std::string_view text, const RecordSource& fields) { return Parser(text, fields).parseAll(); }

}  // namespace kuvo::table::expr
