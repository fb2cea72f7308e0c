// Key bytes of the dBASE index formats and their comparison; see dbase_key.h.
#include "platform/mdx/dbase_key.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace kuvo::table::mdx {
namespace {

// Turns text and numbers into fixed-length index keys and puts two such keys in order. BCD keys
// pass through Decimal: bcdKey and bcdKeyOf fill it and encodeDecimal packs it, while decimalOfBcd
// unpacks it for textOfBcd, bcdValid and the slower path of compareKeys. Both the packing and the
// comparison rely on its normal form, with no outer zeros among the digits and zero as a default
// Decimal. No state is kept between calls.
constexpr int kBcdDigits = 20;
constexpr int kExponentBias = 0x34;

// 12.5 is digits "125" with exponent 2; 0.05 is digits "5" with exponent -1.
struct Decimal {
  bool negative = false;
  int exponent = 0;    // value = 0.digits x 10^exponent
  std::string digits;  // significant digits, no leading or trailing zero; empty for 0
};

Decimal decimalOfBcd(std::string_view key) {
  if (key.size() != kBcdLength) throw std::invalid_argument("a BCD key is 12 bytes");
  const auto* b = reinterpret_cast<const unsigned char*>(key.data());
  Decimal d;
  d.negative = (b[1] & 0x80) != 0;
  d.exponent = static_cast<int>(b[0]) - kExponentBias;
  // All 20 nibbles are read, whatever digit count byte 1 gives; the padding zeros are trimmed
  // afterwards.
  for (int i = 0; i < kBcdDigits; ++i) {
    const int nibble = i % 2 == 0 ? b[2 + i / 2] >> 4 : b[2 + i / 2] & 15;
    if (nibble > 9) throw std::invalid_argument("a BCD key holds a nibble above 9");
    d.digits += static_cast<char>('0' + nibble);
  }
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  // Without digits the value is zero whatever the sign and exponent bytes hold, so both are reset
  // and every zero decodes alike.
  if (d.digits.empty()) {
    d.negative = false;
    d.exponent = 0;
    return d;
  }
  // A first digit 0 is not normal; read the value it gives all the same.
  std::size_t lead = 0;
  while (d.digits[lead] == '0') ++lead;
  // Each zero dropped in front costs one power of ten: digits "05" with exponent 1 become "5" with
  // exponent 0, both 0.5.
  d.digits.erase(0, lead);
  d.exponent -= static_cast<int>(lead);
  return d;
}

int compareDecimals(const Decimal& a, const Decimal& b) {
  const int signA = a.digits.empty() ? 0 : a.negative ? -1 : 1;
  const int signB = b.digits.empty() ? 0 : b.negative ? -1 : 1;
  if (signA != signB) return signA < signB ? -1 : 1;
  if (signA == 0) return 0;
  int magnitude = 0;
  if (a.exponent != b.exponent) {
    magnitude = a.exponent < b.exponent ? -1 : 1;
  } else {
    // Text order is numeric order here because the digits are a fraction without outer zeros: "5"
    // is above "45" (0.5 and 0.45), and "12" is below "125".
    const int c = a.digits.compare(b.digits);
    magnitude = c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  // Of two negative numbers the one with the larger magnitude is the lower.
  return signA < 0 ? -magnitude : magnitude;
}

std::string encodeDecimal(const Decimal& d) {
  std::string key(kBcdLength, '\0');
  auto* b = reinterpret_cast<unsigned char*>(key.data());
  if (d.digits.empty()) {
    b[0] = kExponentBias;
    b[1] = 1 << 2;
    return key;
  }
  // The biased exponent has to fit one byte, so exponents from -52 to 203 can be stored.
  if (d.exponent + kExponentBias < 0 || d.exponent + kExponentBias > 255)
    throw std::invalid_argument("a number too large or too small for a BCD key");
  b[0] = static_cast<unsigned char>(d.exponent + kExponentBias);
  // Callers pass at most 20 digits, which fits both the five count bits and the ten digit bytes.
  // For -12.5 the bytes are 0x36, 0x8C, 0x12, 0x50 and then zeros.
  b[1] = static_cast<unsigned char>((d.negative ? 0x80 : 0) | ((d.digits.size() & 31) << 2));
  for (std::size_t i = 0; i < d.digits.size(); ++i) {
    const int v = d.digits[i] - '0';
    b[2 + i / 2] |= static_cast<unsigned char>(i % 2 == 0 ? v << 4 : v);
  }
  return key;
}

}  // namespace

std::string characterKey(std::string_view text, std::uint16_t width) {
  std::string key(text.substr(0, width));
  key.resize(width, ' ');
  return key;
}

std::string doubleKey(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, 8);
  std::string key(8, '\0');
  for (int i = 0; i < 8; ++i) key[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  return key;
}

double doubleOfKey(std::string_view key) {
  std::uint64_t bits = 0;
  // A key shorter than 8 bytes reads as if zero bytes followed it.
  for (int i = 0; i < 8 && i < static_cast<int>(key.size()); ++i)
    bits |= static_cast<std::uint64_t>(static_cast<unsigned char>(key[i])) << (8 * i);
  double value;
  std::memcpy(&value, &bits, 8);
  return value;
}

std::string bcdKey(std::string_view text) {
  std::size_t i = 0, end = text.size();
  while (i < end && text[i] == ' ') ++i;
  while (end > i && text[end - 1] == ' ') --end;
  // Noted before the sign is consumed: blank text is accepted as 0, but a lone sign or point is
  // refused below.
  const bool blank = i == end;
  Decimal d;
  if (i < end && (text[i] == '-' || text[i] == '+')) d.negative = text[i++] == '-';
  std::string all;  // every digit, the point left out
  int before = -1;  // digits before the point
  bool any = false;
  for (; i < end; ++i) {
    const char c = text[i];
    // Only the first point matches; a second one falls through to the throw.
    if (c == '.' && before < 0) {
      before = static_cast<int>(all.size());
    } else if (c >= '0' && c <= '9') {
      all += c;
      any = true;
    } else {
      throw std::invalid_argument("not a decimal number: \"" + std::string(text) + "\"");
    }
  }
  if (!any && !blank) throw std::invalid_argument("not a decimal number: \"" + std::string(text) + "\"");
  if (before < 0) before = static_cast<int>(all.size());
  std::size_t lead = 0;
  while (lead < all.size() && all[lead] == '0') ++lead;
  d.digits = all.substr(lead);
  // The exponent counts from the first significant digit: "0.05" gives all "005", before 1 and
  // lead 2, so digits "5" and exponent -1.
  d.exponent = before - static_cast<int>(lead);
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  // Counted after the zeros are trimmed, so a long number such as 1 followed by 30 zeros still
  // passes.
  if (d.digits.size() > static_cast<std::size_t>(kBcdDigits))
    throw std::invalid_argument("more than 20 significant digits for a BCD key: \"" + std::string(text) + "\"");
  // Drops the sign and the exponent, so "-0.00" and "0" give the same key bytes.
  if (d.digits.empty()) d = Decimal{};
  return encodeDecimal(d);
}

std::string bcdKeyOf(double value) {
  // Infinity and NaN print without the exponent part that the parsing below looks for.
  if (!std::isfinite(value)) throw std::invalid_argument("a BCD key of a number that is not finite");
  char buf[64];
  // This prints 16 significant digits, one more than the key keeps, and the last one decides the
  // rounding.
  std::snprintf(buf, sizeof buf, "%.15e", value);  // d.ddddddddddddddde+XX
  const std::string s(buf);
  const std::size_t e = s.find('e');
  const bool negative = s[0] == '-';
  std::string mantissa = s.substr(negative ? 1 : 0, e - (negative ? 1 : 0));
  mantissa.erase(1, 1);  // the point
  const int exponent = std::stoi(s.substr(e + 1));
  Decimal d;
  d.negative = negative;
  d.digits = mantissa.substr(0, 15);  // 15 significant digits: a double's exact decimal ones
  // Rounding the 16th digit.
  if (mantissa.size() > 15 && mantissa[15] >= '5') {
    // The carry runs left through the nines, turning each into 0, until a digit can take it.
    int k = 14;
    while (k >= 0 && d.digits[k] == '9') d.digits[k--] = '0';
    if (k >= 0) {
      ++d.digits[k];
      // The printed form has one digit before the point and Decimal has none, hence the 1 added.
      d.exponent = exponent + 1;
    } else {
      d.digits.insert(0, "1");
      // All 15 digits were nines, so the number gains a place: 9.999999999999995e+00 becomes
      // digits "1" and zeros with exponent 2, which is 10.
      d.exponent = exponent + 2;
    }
  } else {
    d.exponent = exponent + 1;
  }
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits.empty()) d = Decimal{};
  return encodeDecimal(d);
}

std::string textOfBcd(std::string_view key) {
  const Decimal d = decimalOfBcd(key);
  if (d.digits.empty()) return "0";
  std::string out = d.negative ? "-" : "";
  // The three cases by where the point falls: "5" with exponent -1 gives 0.05, "12" with exponent
  // 3 gives 120, and "125" with exponent 2 gives 12.5.
  if (d.exponent <= 0) {
    out += "0." + std::string(static_cast<std::size_t>(-d.exponent), '0') + d.digits;
  } else if (static_cast<std::size_t>(d.exponent) >= d.digits.size()) {
    out += d.digits + std::string(static_cast<std::size_t>(d.exponent) - d.digits.size(), '0');
  } else {
    out += d.digits.substr(0, static_cast<std::size_t>(d.exponent)) + "." + d.digits.substr(static_cast<std::size_t>(d.exponent));
  }
  return out;
}

bool bcdValid(std::string_view key) {
  try {
    decimalOfBcd(key);
    return true;
  } catch (const std::invalid_argument&) {
    return false;
  }
}

int compareKeys(KeyForm form, std::string_view a, std::string_view b) {
  switch (form) {
    case KeyForm::kCharacter: {
      // Keys that agree over the shorter length are equal, so "AB" finds "ABC".
      const std::size_t n = std::min(a.size(), b.size());
      const int c = a.substr(0, n).compare(b.substr(0, n));
      return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    case KeyForm::kDouble: {
      const double x = doubleOfKey(a), y = doubleOfKey(b);
      if (x < y) return -1;
      if (x > y) return 1;
      return 0;  // NaN compares equal to everything: a damaged key, never a crash
    }
    case KeyForm::kBcd: {
      // Normal keys (first digit not 0) compare by their bytes: sign,
      // exponent, then the digits; others are decoded first.
      const auto classify = [](std::string_view k) -> int {  // -1, 0, 1; 2 for "decode"
        if (k.size() != kBcdLength) return 2;
        const auto* p = reinterpret_cast<const unsigned char*>(k.data());
        bool zero = true;
        // Digits all zero make the key 0 even if its sign bit or exponent is set.
        for (int i = 2; i < 12; ++i) zero = zero && p[i] == 0;
        if (zero) return 0;
        if ((p[2] >> 4) == 0) return 2;
        return (p[1] & 0x80) != 0 ? -1 : 1;
      };
      const int sa = classify(a), sb = classify(b);
      if (sa != 2 && sb != 2) {
        // The classes -1, 0 and 1 are themselves in value order, so differing signs settle it.
        if (sa != sb) return sa < sb ? -1 : 1;
        if (sa == 0) return 0;
        int m = static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0])   ? -1
                : static_cast<unsigned char>(a[0]) > static_cast<unsigned char>(b[0]) ? 1
                                                                                     : 0;
        if (m == 0) {
          // Byte 1 is left out, so a different digit count cannot part equal values. The zero
          // padding makes byte order digit order: 12.5 (0x12 0x50) is below 13 (0x13 0x00).
          const int c = std::memcmp(a.data() + 2, b.data() + 2, 10);
          m = c < 0 ? -1 : c > 0 ? 1 : 0;
        }
        return sa < 0 ? -m : m;
      }
      Decimal x, y;
      try {
        x = decimalOfBcd(a);
        y = decimalOfBcd(b);
      } catch (const std::invalid_argument&) {
        const int c = a.compare(b);  // damaged keys: some fixed order
        return c < 0 ? -1 : c > 0 ? 1 : 0;
      }
      return compareDecimals(x, y);
    }
  }
  return 0;
}

}  // namespace kuvo::table::mdx
