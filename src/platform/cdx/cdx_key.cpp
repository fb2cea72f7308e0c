// Key bytes of every type; the forms are in cdx_key.h.
#include "platform/cdx/cdx_key.h"

#include <cmath>
#include <cstring>

#include "platform/files/errors.h"
#include "platform/values/dates.h"

namespace kuvo::table::cdx {
namespace {

constexpr std::uint64_t kSign64 = 0x8000000000000000ull;

// The highest byte goes first, so that comparing keys byte by byte orders them as the numbers:
// 0x12345678 in 4 bytes gives 12 34 56 78.
std::string bigEndian(std::uint64_t v, int bytes) {
  std::string out(static_cast<std::size_t>(bytes), '\0');
  for (int i = 0; i < bytes; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * (bytes - 1 - i)));
  return out;
}

// Turns the bits so that they order as unsigned numbers. Positives get the sign bit set; negatives
// are inverted whole, since a larger magnitude must come earlier. So 1.0 (3FF0...) becomes
// BFF0..., 0 becomes 8000... and -1.0 (BFF0...) becomes 400F.... NaN is keyed as 0.
std::string doubleKey(double d) {
  if (d == 0.0 || std::isnan(d)) d = 0.0;  // -0 sorts with 0
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  bits = (bits & kSign64) ? ~bits : (bits | kSign64);
  return bigEndian(bits, 8);
}

[[noreturn]] void mismatch(const char* wanted) {
  throw ExpressionError(std::string("an index key needs a ") + wanted + " value");
}

double numberOf(const Value& v) {
  if (v.type() != Value::Type::kNumber) mismatch("number");
  return v.asNumber();
}

// A nil value gets the key of an empty one of the form's type: blanks, zero or F. A value of the
// wrong type throws through mismatch().
std::string plainKey(const KeyForm& form, const Value& value) {
  const bool empty = value.type() == Value::Type::kNil;
  switch (form.type) {
    case KeyType::kCharacter: {
      if (!empty && !value.isText()) mismatch("text");
      std::string s = empty ? std::string() : value.asText();
      s.resize(form.width, ' ');
      return s;
    }
    case KeyType::kNumber: return doubleKey(empty ? 0.0 : numberOf(value));
    case KeyType::kDate: {
      if (!empty && value.type() != Value::Type::kDate) mismatch("date");
      const std::int32_t d = empty ? 0 : value.asDate();
      return doubleKey(d == 0 ? 0.0 : static_cast<double>(julianOf(d)));
    }
    case KeyType::kInteger: {
      const double n = empty ? 0.0 : numberOf(value);
      // Clamped before the cast, which is undefined for a double outside the 32-bit range. fmin
      // passes over a NaN, which so ends as 2147483647.
      const double clamped = std::fmax(-2147483648.0, std::fmin(2147483647.0, std::trunc(n)));
      const auto i = static_cast<std::int32_t>(clamped);
      // Flipping the sign bit puts negatives first: -1 gives 7FFFFFFF, 0 gives 80000000, 5 gives
      // 80000005.
      return bigEndian(static_cast<std::uint32_t>(i) ^ 0x80000000u, 4);
    }
    case KeyType::kCurrency: {
      std::int64_t units = 0;
      if (!empty) {
        // Called for its type check alone; the result is not needed.
        numberOf(value);
        const std::optional<std::int64_t> exact =
            value.exactNumber() ? value.exactNumber()->scaledUnits(4) : std::nullopt;
        // The units are ten-thousandths: 12.34 is 123400. The exact decimal is taken when there is
        // one, and rounding the double is the fallback.
        units = exact ? *exact : static_cast<std::int64_t>(std::llround(value.asNumber() * 10000.0));
      }
      return bigEndian(static_cast<std::uint64_t>(units) ^ kSign64, 8);
    }
    case KeyType::kDateTime: {
      if (!empty && value.type() != Value::Type::kDate) mismatch("date-time");
      if (empty || value.asDate() == 0) return std::string(8, '\0');
      return bigEndian(std::uint64_t{julianOf(value.asDate())} << 32, 8);
    }
    case KeyType::kLogical:
      if (!empty && value.type() != Value::Type::kLogical) mismatch("logical");
      return std::string(1, !empty && value.asLogical() ? 'T' : 'F');
  }
  return {};
}

// A nullable key has one byte more: 0x80 stands before a value, while a null is zeros over the
// whole length and so sorts before the values. In a form that is not nullable the plain key
// stands, null or not.
std::string withNullMark(const KeyForm& form, bool isNull, std::string key) {
  if (!form.nullable) return key;
  if (isNull) return std::string(form.length(), '\0');
  return std::string(1, '\x80') + key;
}

}  // namespace

std::uint16_t KeyForm::length() const {
  std::uint16_t n = 0;
  switch (type) {
    case KeyType::kCharacter: n = width; break;
    case KeyType::kInteger: n = 4; break;
    case KeyType::kLogical: n = 1; break;
    default: n = 8; break;
  }
  return static_cast<std::uint16_t>(n + (nullable ? 1 : 0));
}

bool KeyForm::certain() const {
  if (nullable) return false;
  switch (type) {
    case KeyType::kCharacter:
    case KeyType::kNumber:
    case KeyType::kDate:
    case KeyType::kInteger: return true;
    default: return false;
  }
}

std::optional<KeyType> keyTypeOfField(char fieldType) {
  switch (fieldType) {
    case 'C': case 'V': case 'M': return KeyType::kCharacter;
    case 'N': case 'F': case 'B': return KeyType::kNumber;
    case 'D': return KeyType::kDate;
    case 'I': return KeyType::kInteger;
    case 'Y': return KeyType::kCurrency;
    case 'T': return KeyType::kDateTime;
    case 'L': return KeyType::kLogical;
    default: return std::nullopt;
  }
}

std::string encodeKey(const KeyForm& form, const Value& value) {
  const bool isNull = value.type() == Value::Type::kNil;
  return withNullMark(form, isNull, plainKey(form, value));
}

std::string encodeDateTimeKey(const KeyForm& form, const std::optional<DateTime>& value) {
  if (form.type != KeyType::kDateTime) mismatch("non-date-time");
  if (!value) return withNullMark(form, true, std::string(8, '\0'));
  std::string key(8, '\0');
  if (value->date != 0) {
    // The day number fills the upper half, so dates order before times. The cast to 32 unsigned
    // bits keeps a negative `millis` from spreading its sign into that half.
    const std::uint64_t v = (std::uint64_t{julianOf(value->date)} << 32) | static_cast<std::uint32_t>(value->millis);
    key = bigEndian(v, 8);
  }
  return withNullMark(form, false, key);
}

// For a character expression 10 wide, a key length of 10 gives kMachine, 20 gives kNotMachine and
// 11 gives kUnknown.
Collation detectCollation(std::uint16_t keyLength, std::uint16_t expressionWidth, bool characterKey) {
  if (!characterKey) return Collation::kMachine;
  if (keyLength == expressionWidth) return Collation::kMachine;
  if (keyLength == 2 * expressionWidth) return Collation::kNotMachine;
  return Collation::kUnknown;
}

}  // namespace kuvo::table::cdx
