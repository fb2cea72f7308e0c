// The bytes of a key in a FoxPro index, from a value: every form compares
// as unsigned bytes in the order of the values, so a tree of them is
// ordered by plain byte comparison.
//
//   type                 bytes  form
//   C (MACHINE)          width  the code-page bytes, blank-padded
//   N, F, B, D           8      IEEE double, big-endian; a value >= 0 gets
//                               its sign bit set, a negative one all its
//                               bits inverted (D: the Julian day number)
//   I                    4      32-bit integer, big-endian, sign bit flipped
//   Y (our choice)       8      the count of ten-thousandths as a 64-bit
//                               integer, big-endian, sign bit flipped
//   T (our choice)       8      Julian day, then milliseconds since
//                               midnight, each 32-bit big-endian
//   L (our choice)       1      'F' or 'T'
//   nullable (our choice) +1    a first byte 0x00 for null (then zeros),
//                               0x80 before any other value
//
// I is confirmed byte for byte by the real files; the double form of N, F,
// B and D is what two independent descriptions agree on; Y, T, L and the
// nullable prefix are not described anywhere public, so a tag of such keys
// is "uncertain": readable, but another program may have built it
// otherwise, and an integration keeps such tags read-only. The empty date
// is the day number 0, before every real date.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/values/date_time.h"
#include "platform/values/value.h"

namespace kuvo::table::cdx {

enum class KeyType { kCharacter, kNumber, kDate, kInteger, kCurrency, kDateTime, kLogical };

struct KeyForm {
  KeyType type = KeyType::kCharacter;
  std::uint16_t width = 0;  // character keys: the expression's width
  bool nullable = false;

  // The key's length in the index.
  std::uint16_t length() const;
  // True when the form is known to be what FoxPro writes.
  bool certain() const;
  bool character() const { return type == KeyType::kCharacter && !nullable; }
};

// The key type of a field type letter (C N F B D I Y T L, V and M as
// character); nullopt for one no index can hold.
std::optional<KeyType> keyTypeOfField(char fieldType);

// The key of `value` in `form`. A nil value is the null key of a nullable
// form (and an empty value otherwise). Dates are Value dates, numbers
// Value numbers, logicals Value logicals; a date-time key takes a Value
// date (midnight) here, or encodeDateTimeKey. Throws ExpressionError when
// the value's type does not suit the form.
std::string encodeKey(const KeyForm& form, const Value& value);
std::string encodeDateTimeKey(const KeyForm& form, const std::optional<DateTime>& value);

// The collation a character tag was built with, as far as public facts
// tell: non-MACHINE collations store two bytes per character, so a key
// twice as long as its expression's width is not MACHINE.
enum class Collation { kMachine, kNotMachine, kUnknown };
Collation detectCollation(std::uint16_t keyLength, std::uint16_t expressionWidth, bool characterKey);

}  // namespace kuvo::table::cdx
