// Exact decimal numbers: a magnitude of at most 38 digits, a sign and a
// count of decimal places. Numeric fields hold their values in this form
// from the file to the screen and back, so that no digit is lost to binary
// floating point (a double holds only 15 to 17 digits).
//
// Invariants: magnitude < 10^38; 0 <= scale <= 38; zero is never negative.
// The scale is kept as read ("12.50" has scale 2): equal values of other
// scales compare equal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kuvo::table {

class Decimal {
 public:
  static constexpr int kMaxDigits = 38;

  Decimal() = default;
  static Decimal ofInteger(std::int64_t value);
  // `units` / 10^`scale`: a count of hundredths, ten-thousandths...
  static Decimal ofScaled(std::int64_t units, int scale);
  // Exactly the number `text` writes: blanks around it, an optional sign,
  // digits with at most one point (".5" and "5." too). nullopt for
  // anything else, or for more than 38 digits.
  static std::optional<Decimal> parse(std::string_view text);
  // The shortest decimal that reads back as `value`; nullopt for NaN, the
  // infinities and values that need more than 38 digits.
  static std::optional<Decimal> ofDouble(double value);

  // The nearest double.
  double toDouble() const;
  bool negative() const { return negative_; }
  bool zero() const { return magnitude_ == 0; }
  int scale() const { return scale_; }
  // Digits of the magnitude (1 for zero).
  int digits() const;

  // This value times 10^`scale`, rounded half away from zero to a whole
  // number; nullopt beyond the 64-bit range.
  std::optional<std::int64_t> scaledUnits(int scale) const;
  // Rounded half away from zero to at most `places` decimals.
  Decimal rounded(int places) const;
  // `width` characters with exactly `decimals` decimals (rounded half away
  // from zero), right-aligned with blanks, "-" right before the first
  // digit, "0" before the point below 1, never "-0". nullopt when it does
  // not fit.
  std::optional<std::string> format(int width, int decimals) const;
  // The plain text with the value's own decimals: "-12.50".
  std::string text() const;

  int compare(const Decimal& other) const;
  bool operator==(const Decimal& other) const { return compare(other) == 0; }
  Decimal negated() const;
  // Exact sums and products; nullopt when the result needs more than 38
  // digits.
  std::optional<Decimal> plus(const Decimal& other) const;
  std::optional<Decimal> times(const Decimal& other) const;

 private:
  __extension__ typedef unsigned __int128 Magnitude;
  Decimal(bool negative, Magnitude magnitude, int scale);
  // This value's magnitude at `scale` places (>= scale_); nullopt when it
  // would need more than 38 digits.
  std::optional<Magnitude> magnitudeAt(int scale) const;

  bool negative_ = false;
  Magnitude magnitude_ = 0;
  int scale_ = 0;
};

}  // namespace kuvo::table
