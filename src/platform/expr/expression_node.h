// The inside of a compiled expression, shared by its parser, its function
// table and its evaluator: the tree, the operators, and what a function
// sees of its call.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expr/expression.h"
#include "platform/expr/record_source.h"
#include "platform/values/value.h"

namespace kuvo::table::expr {

enum class Op { kAdd, kSub, kMul, kDiv, kMod, kEq, kExactEq, kNe, kLt, kLe, kGt, kGe, kIn, kAnd, kOr };

class CallArgs;

// One function of the expression language: its name, how many arguments
// it takes, and what it does.
struct Function {
  const char* name;
  int minArgs, maxArgs;
  Value (*call)(const CallArgs& args);
};

// The function called `upperName`, or null.
const Function* findFunction(std::string_view upperName);

}  // namespace kuvo::table::expr

namespace kuvo::table {

struct Expression::Node {
  enum class Kind { kLiteral, kField, kCall, kBinary, kNot, kNegate } kind;
  Value literal;
  int field = 0;
  const expr::Function* fn = nullptr;
  expr::Op op = expr::Op::kAdd;
  std::vector<std::shared_ptr<const Node>> args;
};

}  // namespace kuvo::table

namespace kuvo::table::expr {

using Node = Expression::Node;
using NodePtr = std::shared_ptr<const Node>;

Value evaluateNode(const Node& n, RecordSource& rec);

// The arguments of one call, evaluated when asked for (IIF evaluates only
// the branch it takes).
class CallArgs {
 public:
  CallArgs(const Node& call, RecordSource& record) : call_(call), record_(record) {}
  std::size_t size() const { return call_.args.size(); }
  Value operator[](std::size_t i) const { return evaluateNode(*call_.args[i], record_); }
  // The field the i-th argument names by itself, or 0.
  int fieldOf(std::size_t i) const {
    return call_.args[i]->kind == Node::Kind::kField ? call_.args[i]->field : 0;
  }
  RecordSource& record() const { return record_; }

 private:
  const Node& call_;
  RecordSource& record_;
};

// Type checks that name the function or operator refusing a value.
[[noreturn]] void typeError(const char* what);
const std::string& text(const Value& v, const char* fn);
double number(const Value& v, const char* fn);
std::int32_t date(const Value& v, const char* fn);
// A number as a whole count of days or characters, clamped so that any
// value, however large, converts safely.
long clampedLong(double n);

// Parses `text` (blanks at the end already cut) with field names resolved
// against `fields`. Throws ExpressionError naming the unknown part.
NodePtr parse(std::string_view text, const RecordSource& fields);

}  // namespace kuvo::table::expr
