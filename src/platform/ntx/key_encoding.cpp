/*
 * Turns the values of a key expression into fixed-width byte strings whose plain byte order is the
 * order of the values, and chooses the width and decimals for them. The shape is settled first,
 * from the expression and a sample value, and encodeKey() then applies it to each value.
 * wideNumbersOf() decides beforehand whether a number that does not fit is refused or clamped.
 */
#include "platform/ntx/key_encoding.h"

#include <algorithm>
#include <cstdio>

#include "platform/files/errors.h"
#include "platform/values/number_shape.h"
#include "platform/values/number_text.h"

namespace kuvo::table {
namespace {

// The widest number of its sign that `length` and `decimals` hold, as STR
// writes it: "999.99" or "-99.99".
std::string widestNumber(bool negative, int length, int decimals) {
  // Without room for a digit before the point, decimals are given up: length 3 with 2 decimals
  // becomes 1 decimal, "9.9".
  if (decimals > 0 && length <= decimals + 1) decimals = std::max(length - 2, 0);
  std::string text(static_cast<std::size_t>(std::max(length, 1)), '9');
  if (decimals > 0) text[text.size() - static_cast<std::size_t>(decimals) - 1] = '.';
  if (negative) text[0] = '-';
  return text;
}

}  // namespace

WideNumbers wideNumbersOf(const Expression& expression, const RecordSource& fields) {
  const int field = expression.singleField();
  // Zero means the expression is not one bare field.
  if (field == 0) return WideNumbers::kRefuse;
  const FieldDesc& f = fields.fieldDesc(field);
  return (f.type == 'B' && !f.binaryMemo) || f.type == 'O' ? WideNumbers::kClamp : WideNumbers::kRefuse;
}

std::string encodeKey(const Value& value, int length, int decimals, WideNumbers wide) {
  const auto width = static_cast<std::size_t>(length);
  // Asked before the type switch, so an exact date-time gets its own key form whatever type()
  // reports.
  if (const auto& dt = value.asDateTime()) {
    std::string key = dateTimeKey(*dt);
    key.resize(width, ' ');
    return key;
  }
  switch (value.type()) {
    case Value::Type::kText:
    case Value::Type::kMemo: {
      std::string key = value.asText();
      key.resize(width, ' ');
      return key;
    }
    case Value::Type::kDate: {
      std::string key(8, ' ');
      // The empty date stays 8 blanks, and a blank sorts before any digit.
      if (value.asDate() != 0) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%08d", value.asDate());
        key = buf;
      }
      key.resize(width, ' ');
      return key;
    }
    case Value::Type::kLogical: {
      std::string key(value.asLogical() ? "T" : "F");
      key.resize(width, ' ');
      return key;
    }
    case Value::Type::kNumber: {
      const std::optional<std::string> text = formatNumber(value, length, decimals);
      if (!text && wide == WideNumbers::kRefuse)
        throw StoreRefused("the number does not fit the index key of " + std::to_string(length) + " positions");
      // A clamped number passes through the same sign handling below, so it sorts with its own
      // sign.
      std::string key = text ? *text : widestNumber(value.asNumber() < 0, length, decimals);
      bool negative = false;
      for (char& c : key) {
        if (c == ' ') c = '0';
        else if (c == '-') {
          c = '0';
          negative = true;
        } else {
          break;
        }
      }
      // Width 4 turns -12 into " -12", then "0012", then ",,+*"; -13 gives ",,+)", which sorts
      // lower, as it should. A leading "0" becomes ",", which is below "0", so negatives come
      // before positives.
      if (negative)
        for (char& c : key) c = static_cast<char>(0x5C - c);
      return key;
    }
    case Value::Type::kNil: break;
  }
  throw StoreRefused("an index key needs a text, number, date or logical value");
}

KeyShape keyShapeOf(const Expression& expression, const RecordSource& fields, const Value& sample) {
  if (sample.asDateTime()) return {static_cast<int>(kDateTimeKeyWidth), 0};
  switch (sample.type()) {
    case Value::Type::kText:
    // The cap keeps an overlong text recognisable: createNtxIndex narrows the length to 16 bits
    // before its limit of 256 is tested, and 65546 would wrap to 10 there.
    case Value::Type::kMemo: return {static_cast<int>(std::min<std::size_t>(sample.asText().size(), 1000)), 0};
    case Value::Type::kDate: return {8, 0};
    case Value::Type::kLogical: return {1, 0};
    case Value::Type::kNumber: {
      // A bare field's shape comes from its description, not from the sample, whose digits say
      // nothing about other records.
      if (const int field = expression.singleField(); field != 0) {
        const NumberShape shape = numberShape(fields.fieldDesc(field));
        return {shape.width, shape.decimals};
      }
      return {10, 0};
    }
    case Value::Type::kNil: break;
  }
  throw ExpressionError("the key expression gives no value");
}

std::optional<KeyShape> requiredKeyShape(const Expression& expression, const RecordSource& fields) {
  const int field = expression.singleField();
  if (field == 0) return std::nullopt;
  const FieldDesc& f = fields.fieldDesc(field);
  if (f.type == 'T' && f.length == 8) return KeyShape{static_cast<int>(kDateTimeKeyWidth), 0};
  // The lengths are checked as well as the type letters, and a B field that is a binary memo holds
  // no number to shape.
  if ((f.type == 'I' && f.length == 4) || ((f.type == 'Y' || f.type == 'B') && f.length == 8 && !f.binaryMemo)) {
    const NumberShape shape = numberShape(f);
    return KeyShape{shape.width, shape.decimals};
  }
  return std::nullopt;
}

}  // namespace kuvo::table
