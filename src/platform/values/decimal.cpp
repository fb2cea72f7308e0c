/*
 * Exact decimal numbers held as a sign, an unsigned 128-bit magnitude and a scale, the value being
 * magnitude / 10^scale. Text, integers and doubles are turned into that form, and arithmetic
 * brings operands to a common scale where it needs one. Magnitudes stay below kLimit, and
 * operations whose result would not fit return nullopt instead of losing digits. Rounding happens
 * only in `rounded`, which scaledUnits and format call first.
 */
#include "platform/values/decimal.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>

namespace kuvo::table {
namespace {

// 128 bits hold values up to about 3.4 * 10^38, so even the sum of two magnitudes below 10^38
// cannot wrap.
__extension__ typedef unsigned __int128 Magnitude;

constexpr std::array<Magnitude, Decimal::kMaxDigits + 1> powersOfTen() {
  std::array<Magnitude, Decimal::kMaxDigits + 1> p{};
  p[0] = 1;
  for (int i = 1; i <= Decimal::kMaxDigits; ++i) p[static_cast<std::size_t>(i)] = p[static_cast<std::size_t>(i - 1)] * 10;
  return p;
}
constexpr auto kPow = powersOfTen();
constexpr Magnitude kLimit = kPow[Decimal::kMaxDigits];  // magnitudes stay below

Magnitude pow10(int n) { return kPow[static_cast<std::size_t>(n)]; }

std::string magnitudeDigits(Magnitude m) {
  if (m == 0) return "0";
  std::string s;
  while (m > 0) {
    s += static_cast<char>('0' + static_cast<int>(m % 10));
    m /= 10;
  }
  std::reverse(s.begin(), s.end());
  return s;
}

}  // namespace

// Zero never carries a sign, whatever the caller passes. `compare` relies on this when it decides
// by the signs alone.
Decimal::Decimal(bool negative, Magnitude magnitude, int scale)
    : negative_(negative && magnitude != 0), magnitude_(magnitude), scale_(scale) {}

Decimal Decimal::ofInteger(std::int64_t value) {
  const bool negative = value < 0;
  // Negating INT64_MIN directly would overflow, so 1 is added before the negation and again
  // afterwards: -5 gives -(-4) + 1 = 5.
  const Magnitude m = negative ? static_cast<Magnitude>(-(value + 1)) + 1 : static_cast<Magnitude>(value);
  return Decimal(negative, m, 0);
}

Decimal Decimal::ofScaled(std::int64_t units, int scale) {
  Decimal d = ofInteger(units);
  d.scale_ = std::clamp(scale, 0, kMaxDigits);
  return d;
}

std::optional<std::int64_t> Decimal::scaledUnits(int scale) const {
  const Decimal r = rounded(scale);
  const std::optional<Magnitude> m = r.magnitudeAt(scale);
  if (!m) return std::nullopt;
  // The negative range reaches one further than the positive. That extreme gets its own branch
  // below, because 2^63 does not fit the signed type before it is negated.
  const Magnitude limit = negative_ ? static_cast<Magnitude>(INT64_MAX) + 1 : static_cast<Magnitude>(INT64_MAX);
  if (*m > limit) return std::nullopt;
  if (!r.negative_) return static_cast<std::int64_t>(*m);
  return *m == limit ? INT64_MIN : -static_cast<std::int64_t>(*m);
}

std::optional<Decimal> Decimal::parse(std::string_view text) {
  std::size_t i = 0, end = text.size();
  while (i < end && text[i] == ' ') ++i;
  while (end > i && text[end - 1] == ' ') --end;
  bool negative = false;
  if (i < end && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  Magnitude m = 0;
  // A scale of -1 means no point has been seen yet; afterwards it counts the digits behind the
  // point.
  int digits = 0, significant = 0, scale = -1;
  for (; i < end; ++i) {
    const char c = text[i];
    if (c == '.') {
      if (scale >= 0) return std::nullopt;
      scale = 0;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    ++digits;
    if (scale >= 0) ++scale;
    if (m == 0 && c == '0' && scale < 0) continue;  // leading zeros of the whole part
    // Zeros behind the point do count: "0.05" skips its first zero and ends with two significant
    // digits, m = 5 and scale 2. Checking before the multiplication keeps m below kLimit.
    if (++significant > kMaxDigits || scale > kMaxDigits) return std::nullopt;
    m = m * 10 + static_cast<unsigned>(c - '0');
  }
  // `digits` also counts the skipped zeros, so "0" is accepted while "", "-" and "." are not.
  if (digits == 0) return std::nullopt;
  return Decimal(negative, m, std::max(scale, 0));
}

std::optional<Decimal> Decimal::ofDouble(double value) {
  if (value != value) return std::nullopt;
  char buf[512];
  // Without a precision, to_chars writes the shortest text that reads back as the same double, so
  // 0.1 becomes 0.1 and not its long binary expansion. Infinity comes out as letters, which parse
  // refuses, as it does values needing more than 38 digits.
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc()) return std::nullopt;
  return parse(std::string_view(buf, static_cast<std::size_t>(end - buf)));
}

double Decimal::toDouble() const { return std::strtod(text().c_str(), nullptr); }

// Leading zeros are not part of the magnitude, so 0.05 has one digit, and so does zero.
int Decimal::digits() const { return static_cast<int>(magnitudeDigits(magnitude_).size()); }

std::optional<Decimal::Magnitude> Decimal::magnitudeAt(int scale) const {
  const int shift = scale - scale_;
  // A scale at or below the present one returns the magnitude as it is, so surplus decimals have
  // to be rounded off beforehand.
  if (shift <= 0) return magnitude_;
  if (shift > kMaxDigits) return magnitude_ == 0 ? std::optional<Magnitude>(0) : std::nullopt;
  // Dividing the limit first shows whether the product fits without computing one that could wrap.
  if (magnitude_ > (kLimit - 1) / pow10(shift)) return std::nullopt;
  return magnitude_ * pow10(shift);
}

Decimal Decimal::rounded(int places) const {
  places = std::max(places, 0);
  if (places >= scale_) return *this;
  const Magnitude unit = pow10(scale_ - places);
  Magnitude whole = magnitude_ / unit;
  // The sign is kept apart, so the same test serves both directions: 1.25 to one place has unit
  // 10, whole 12 and remainder 5, giving 1.3, and -1.25 gives -1.3.
  if (magnitude_ % unit >= unit / 2) ++whole;  // half away from zero
  if (whole >= kLimit) return *this;           // cannot grow past 38 digits: stays as it is
  return Decimal(negative_, whole, places);
}

std::optional<std::string> Decimal::format(int width, int decimals) const {
  if (width <= 0) return std::nullopt;
  decimals = std::clamp(decimals, 0, kMaxDigits);
  const Decimal r = rounded(decimals);
  const std::optional<Magnitude> m = r.magnitudeAt(decimals);
  if (!m) return std::nullopt;
  std::string d = magnitudeDigits(*m);
  // Guarantees one digit before the point: 5 with two decimals becomes "005" and then "0.05".
  if (static_cast<int>(d.size()) <= decimals) d.insert(0, static_cast<std::size_t>(decimals) - d.size() + 1, '0');
  std::string text = decimals > 0 ? d.substr(0, d.size() - static_cast<std::size_t>(decimals)) + "." +
                                        d.substr(d.size() - static_cast<std::size_t>(decimals))
                                  : d;
  if (r.negative_ && *m != 0) text.insert(0, "-");
  // A number too wide for the field is refused rather than cut, since missing digits would show
  // another value.
  if (static_cast<int>(text.size()) > width) return std::nullopt;
  return std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
}

std::string Decimal::text() const {
  std::string d = magnitudeDigits(magnitude_);
  if (static_cast<int>(d.size()) <= scale_) d.insert(0, static_cast<std::size_t>(scale_) - d.size() + 1, '0');
  if (scale_ > 0) d.insert(d.size() - static_cast<std::size_t>(scale_), ".");
  if (negative_) d.insert(0, "-");
  return d;
}

int Decimal::compare(const Decimal& other) const {
  if (negative_ != other.negative_) return negative_ ? -1 : 1;
  // Magnitudes: whole parts first, then the fractions at a common scale
  // (each fraction is below 10^scale, so it always fits).
  const Magnitude wa = magnitude_ / pow10(scale_), wb = other.magnitude_ / pow10(other.scale_);
  int c = 0;
  if (wa != wb) {
    c = wa < wb ? -1 : 1;
  } else {
    const int s = std::max(scale_, other.scale_);
    // For 1.5 against 1.25 the whole parts are equal and s is 2, so 50 is compared with 25.
    // Scaling only the fractions avoids the overflow that scaling a large whole part could cause.
    const Magnitude fa = (magnitude_ % pow10(scale_)) * pow10(s - scale_);
    const Magnitude fb = (other.magnitude_ % pow10(other.scale_)) * pow10(s - other.scale_);
    c = fa == fb ? 0 : fa < fb ? -1 : 1;
  }
  // Among negative numbers the larger magnitude is the smaller value, so the result flips.
  return negative_ ? -c : c;
}

Decimal Decimal::negated() const { return Decimal(!negative_, magnitude_, scale_); }

std::optional<Decimal> Decimal::plus(const Decimal& other) const {
  const int s = std::max(scale_, other.scale_);
  const auto a = magnitudeAt(s), b = other.magnitudeAt(s);
  if (!a || !b) return std::nullopt;
  if (negative_ == other.negative_) {
    const Magnitude sum = *a + *b;
    if (sum >= kLimit) return std::nullopt;
    return Decimal(negative_, sum, s);
  }
  // Magnitudes are unsigned, so the smaller is taken from the larger, whose sign the result keeps:
  // 1.5 plus -0.25 is 150 - 25 = 125 at scale 2, or 1.25.
  if (*a >= *b) return Decimal(negative_, *a - *b, s);
  return Decimal(other.negative_, *b - *a, s);
}

std::optional<Decimal> Decimal::times(const Decimal& other) const {
  const int s = scale_ + other.scale_;
  if (s > kMaxDigits) return std::nullopt;
  // Scales add up, so 1.5 times 0.25 is 15 * 25 = 375 at scale 3. The zero test comes first
  // because the overflow test divides by this magnitude.
  if (magnitude_ != 0 && other.magnitude_ > (kLimit - 1) / magnitude_) return std::nullopt;
  return Decimal(negative_ != other.negative_, magnitude_ * other.magnitude_, s);
}

}  // namespace kuvo::table
