// The keys of dBASE's index files and their order. A key is a fixed number
// of bytes; how two keys compare depends on its form:
//
//   form        bytes  layout                                     used by
//   character   width  the code-page bytes, blank-padded          .ndx, .mdx C
//   double      8      IEEE double, little-endian, as it is       .ndx N and D, .mdx D
//                      (dates: the Julian day number)
//   BCD         12     see below                                  .mdx N and F
//
// Character keys compare as unsigned bytes; doubles and BCD numbers by
// their values (neither form is byte-comparable). The empty date is 0.
//
// BCD (12 bytes; our reading of the one public description, which gives
// the size byte and the sign nibble):
//   OFFSET SIZE DESCRIPTION
//        0    1 0x34 + e, where the value is 0.d1d2d3... x 10^e
//        1    1 0x80 when negative; bits 2-6 the number of significant
//               digits (our choice: readers here ignore them)
//        2   10 up to 20 digits d1 d2 ..., two per byte, high nibble first,
//               d1 not 0 (the value 0: byte 0 is 0x34 and no digit is set)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kuvo::table::mdx {

enum class KeyForm { kCharacter, kDouble, kBcd };

constexpr std::uint16_t kBcdLength = 12;
constexpr std::uint16_t kDoubleLength = 8;

// `text` blank-padded (or cut) to `width` bytes.
std::string characterKey(std::string_view text, std::uint16_t width);
std::string doubleKey(double value);
double doubleOfKey(std::string_view key);  // 8 bytes
// The BCD key of a decimal number in text ("  -12.50", "1e3" is refused):
// blanks around it, an optional sign, digits with at most one point.
// Throws std::invalid_argument for other text or more than 20 significant
// digits. Blank text is 0.
std::string bcdKey(std::string_view decimalText);
// The BCD key of `value`, with up to 15 significant digits.
std::string bcdKeyOf(double value);
// The number a BCD key holds, as plain decimal text ("-12.5", "0").
// Throws std::invalid_argument when the bytes are not such a key.
std::string textOfBcd(std::string_view key);
// True when `key` (12 bytes) is a BCD key textOfBcd can read.
bool bcdValid(std::string_view key);

// Negative, 0 or positive as `a` is below, equal to or above `b` in
// `form`; character keys compare over the shorter length (a prefix seek).
int compareKeys(KeyForm form, std::string_view a, std::string_view b);

}  // namespace kuvo::table::mdx
