// Key and search expressions: field names (with an optional FIELD-> or
// alias-> prefix), text, number and logical literals, + - * / %, the
// comparisons (= is the non-exact one), .AND. .OR. .NOT., and the
// functions found in real index files. Names are resolved when the text
// is compiled, so an unknown field or function is an error then, naming
// the unknown part, never later.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/expr/record_source.h"
#include "platform/values/value.h"

namespace kuvo::table {

class Expression {
 public:
  // Throws ExpressionError.
  static Expression compile(std::string_view text, const RecordSource& fields);

  // Throws ExpressionError on a type mismatch.
  Value evaluate(RecordSource& record) const;

  const std::string& text() const { return text_; }
  // When the expression is one bare field, its number (else 0).
  int singleField() const;
  // When the expression's text is the first `length` bytes of one text
  // field, upper-cased or not: the field itself, LEFT(f, n),
  // SUBSTR(f, 1, n), and UPPER around or inside either.
  struct TextPrefix {
    int field = 0;
    bool upper = false;
    std::size_t length = 0;
  };
  std::optional<TextPrefix> textPrefix(const RecordSource& fields) const;

  struct Node;

 private:
  std::shared_ptr<const Node> root_;
  std::string text_;
};

// The non-exact comparison: texts compare over the length of the right
// text (a left text that begins with it matches; an empty right text
// matches everything), numbers, dates and logicals for equality.
bool nonExactEquals(const Value& left, const Value& right);

// Case-insensitive upper-casing of ASCII letters.
std::string upperAscii(std::string_view s);

}  // namespace kuvo::table
