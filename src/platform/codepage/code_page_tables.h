// The code page tables behind code_pages.h: for each code page other than
// 437 (whose table is cp437.h's), the Unicode character of every byte from
// 0x80 up; the bytes below are the same in all of them.
#pragma once

#include <array>
#include <cstddef>

namespace kuvo::codepage::tables {

struct UpperHalf {
  int number;
  std::array<char16_t, 128> chars;
};

extern const UpperHalf kUpperHalves[];
extern const std::size_t kUpperHalfCount;

}  // namespace kuvo::codepage::tables
