/*
 * Gives a value its type letter and compares two values. Equality tries the most precise form both
 * sides share before it looks at their types.
 */
#include "platform/values/value.h"

namespace kuvo::table {

char Value::typeLetter() const {
  switch (type_) {
    case Type::kText: return 'C';
    case Type::kNumber: return 'N';
    case Type::kDate: return 'D';
    case Type::kLogical: return 'L';
    case Type::kMemo: return 'M';
    case Type::kNil: break;
  }
  return 'U';
}

bool Value::operator==(const Value& other) const {
  if (dateTime_ && other.dateTime_) return dateTime_->date == other.dateTime_->date && dateTime_->millis == other.dateTime_->millis;
  // Text and memo with the same content are equal, so this must precede the type check.
  if (isText() && other.isText()) return text_ == other.text_;
  if (type_ != other.type_) return false;
  switch (type_) {
    case Type::kNumber:
      if (exact_ && other.exact_) return *exact_ == *other.exact_;
      // Reached when either side lacks an exact decimal.
      return number_ == other.number_;
    case Type::kDate: return date_ == other.date_;
    case Type::kLogical: return logical_ == other.logical_;
    default: return true;
  }
}

}  // namespace kuvo::table
