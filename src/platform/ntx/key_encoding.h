// Index keys: the value of the key expression as exactly `length` bytes.
//   text       the bytes, padded with blanks or cut
//   date       YYYYMMDD, or 8 blanks for the empty date
//   date-time  YYYYMMDDhhmmssmmm (a T field's exact value: a character
//              key that sorts by date and time), 17 blanks when empty
//   logical    "T" or "F"
//   number     STR(value, length, decimals) with leading blanks (and a "-")
//              turned into "0"; a negative number then has every byte c
//              replaced by 0x5C - c, so that negatives sort first, in order.
//              A number too wide for the key takes the key of the widest
//              number of its sign ("999.99", "-99.99" for 6, 2), so that
//              every record keeps its place in the order.
// The width of a new index's key comes from its expression: a bare I, Y,
// B, N or F field at its number shape (number_shape.h: I 11, Y 21 with 4
// decimals, B 20), a date-time 17, a date 8, a logical 1, a text its
// length, any other number 10.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/expr/expression.h"
#include "platform/values/value.h"

namespace kuvo::table {

// What a number too wide for its key gets. Refused, as a rule: a clamped
// key stands among others in no order and no seek finds it. A bare B
// (double) field is the exception: its values reach 1e308, which no key
// width holds, so they take the key of the widest number of their sign and
// every value of the field still gets a key that sorts on the right side.
enum class WideNumbers { kRefuse, kClamp };
WideNumbers wideNumbersOf(const Expression& expression, const RecordSource& fields);

std::string encodeKey(const Value& value, int length, int decimals, WideNumbers wide = WideNumbers::kRefuse);

struct KeyShape {
  int length = 0;
  int decimals = 0;
};
// The key shape an index on `expression` is built with, `sample` being
// its value on some record. Throws ExpressionError when it gives no value.
KeyShape keyShapeOf(const Expression& expression, const RecordSource& fields, const Value& sample);

// For a key that is one bare field of a type whose key form this program
// chooses (I, Y, B, T), the shape that orders its values; nullopt for
// any other key, whose shape other programs may choose too.
std::optional<KeyShape> requiredKeyShape(const Expression& expression, const RecordSource& fields);

}  // namespace kuvo::table
