// A field or expression value: text, number, date, logical, memo text or
// nil. A date-time is a text that carries its exact value. Dates are kept as yyyymmdd integers, 0 being the empty date
// (dates.h has the calendar).
// Numbers are exact decimals wherever they can be (field values, typed
// numbers, literals, sums and products of those), with a double beside
// them for arithmetic that has no exact result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/values/date_time.h"
#include "platform/values/dates.h"
#include "platform/values/decimal.h"

namespace kuvo::table {

class Value {
 public:
  enum class Type { kNil, kText, kNumber, kDate, kLogical, kMemo };

  Value() = default;
  static Value text(std::string s) { return Value(Type::kText, std::move(s)); }
  static Value memo(std::string s) { return Value(Type::kMemo, std::move(s)); }
  static Value number(double n) {
    Value v;
    v.type_ = Type::kNumber;
    v.number_ = n;
    v.exact_ = Decimal::ofDouble(n);
    return v;
  }
  static Value number(const Decimal& n) {
    Value v;
    v.type_ = Type::kNumber;
    v.number_ = n.toDouble();
    v.exact_ = n;
    return v;
  }
  static Value date(std::int32_t yyyymmdd) {
    Value v;
    v.type_ = Type::kDate;
    v.date_ = yyyymmdd;
    return v;
  }
  // A date-time: text as it is shown (dd-mm-yy hh:mm:ss), with the exact
  // date-time beside it for what needs more than the text (index keys,
  // DTOS(), storing it back unchanged).
  static Value dateTime(const DateTime& dt) {
    Value v(Type::kText, dateTimeText(dt));
    v.dateTime_ = dt;
    return v;
  }
  static Value logical(bool b) {
    Value v;
    v.type_ = Type::kLogical;
    v.logical_ = b;
    return v;
  }

  Type type() const { return type_; }
  // "C", "N", "D", "L", "M", or "U" for nil.
  char typeLetter() const;
  bool isText() const { return type_ == Type::kText || type_ == Type::kMemo; }

  const std::string& asText() const { return text_; }
  double asNumber() const { return number_; }
  // The exact decimal of a number; nullopt when it has none (a quotient,
  // or a magnitude beyond 38 digits).
  const std::optional<Decimal>& exactNumber() const { return exact_; }
  std::int32_t asDate() const { return date_; }
  bool asLogical() const { return logical_; }
  // The exact date-time of a value made by dateTime(); nullopt otherwise.
  const std::optional<DateTime>& asDateTime() const { return dateTime_; }

  bool operator==(const Value& other) const;

 private:
  Value(Type t, std::string s) : type_(t), text_(std::move(s)) {}
  Type type_ = Type::kNil;
  std::string text_;
  double number_ = 0.0;
  std::optional<Decimal> exact_;
  std::int32_t date_ = 0;
  bool logical_ = false;
  std::optional<DateTime> dateTime_;
};

}  // namespace kuvo::table
