// The code-page mark of a table header (byte 29) and the code page it
// names: the table every reader of the family uses. Mark 0 states none.
// Four marks name double-byte code pages (Japanese, Chinese, Korean) whose
// text one byte per cell cannot show; they are known but read as 437.
#pragma once

#include <cstdint>
#include <string>

namespace kuvo::codepage {

struct MarkedCodePage {
  enum class Meaning { kNoneStated, kKnown, kUnknown };
  Meaning meaning = Meaning::kNoneStated;
  int number = 0;  // 437, 850, 1252, 10000 (Macintosh Roman), ...; 0 unless known
};

MarkedCodePage codePageOfMark(std::uint8_t mark);

// Whether code page `number` is one of the double-byte ones.
bool doubleByteCodePage(int number);

// What a table's mark says of its code page when it cannot be followed,
// for `info`, the bottom row and standard error: "unknown code page mark
// 0x9F, read as 437", "code page 932 (mark 0x13) is double-byte, which is
// not shown; read as 437"; "" for a mark that is followed (or 0).
std::string markProblem(std::uint8_t mark);

}  // namespace kuvo::codepage
