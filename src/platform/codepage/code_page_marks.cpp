/*
 * Turns a table header's code-page mark into a code page number, and into a message when the mark
 * cannot be followed. The message is built from the same mapping and the double-byte test, so a
 * mark added to the switch needs no second entry for its wording. No state is kept between calls.
 */
#include "platform/codepage/code_page_marks.h"

#include <cstdio>

namespace kuvo::codepage {

// Mark 0 and unlisted marks both return early with number 0, so callers must tell them apart by
// the meaning. Listed marks leave the switch with n set: 0x03 and 0x57 both give 1252.
MarkedCodePage codePageOfMark(std::uint8_t mark) {
  using Meaning = MarkedCodePage::Meaning;
  int n = 0;
  switch (mark) {
    case 0x00: return {Meaning::kNoneStated, 0};
    case 0x01: case 0x09: case 0x0B: case 0x0D: case 0x0F: case 0x11: case 0x15: case 0x18: case 0x19:
    case 0x1B:
      n = 437; break;
    case 0x02: case 0x0A: case 0x0E: case 0x10: case 0x12: case 0x14: case 0x16: case 0x1A: case 0x1D:
    case 0x25: case 0x37:
      n = 850; break;
    case 0x03: case 0x57: case 0x58: case 0x59: n = 1252; break;
    case 0x04: n = 10000; break;  // Macintosh Roman
    case 0x08: case 0x17: case 0x66: n = 865; break;
    case 0x13: case 0x7B: n = 932; break;
    case 0x1C: n = 863; break;
    case 0x1F: case 0x22: case 0x23: case 0x40: case 0x64: n = 852; break;
    case 0x24: n = 860; break;
    case 0x26: case 0x65: n = 866; break;
    case 0x4D: case 0x7A: n = 936; break;
    case 0x4E: case 0x79: n = 949; break;
    case 0x4F: case 0x78: n = 950; break;
    case 0x50: case 0x7C: n = 874; break;
    case 0x67: n = 861; break;
    case 0x6A: n = 737; break;
    case 0x6B: n = 857; break;
    case 0x7D: n = 1255; break;
    case 0x7E: n = 1256; break;
    case 0x96: n = 10007; break;  // Macintosh Cyrillic
    case 0x97: n = 10029; break;  // Macintosh Central European
    case 0x98: n = 10006; break;  // Macintosh Greek
    case 0xC8: n = 1250; break;
    case 0xC9: n = 1251; break;
    case 0xCA: n = 1254; break;
    case 0xCB: n = 1253; break;
    default: return {Meaning::kUnknown, 0};
  }
  return {Meaning::kKnown, n};
}

bool doubleByteCodePage(int number) { return number == 932 || number == 936 || number == 949 || number == 950; }

std::string markProblem(std::uint8_t mark) {
  const MarkedCodePage page = codePageOfMark(mark);
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", mark);
  if (page.meaning == MarkedCodePage::Meaning::kUnknown) return std::string("unknown code page mark ") + hex + ", read as 437";
  // A double-byte page is known yet still reported: 0x7B maps to 932 and gets a message, while
  // 0x03 maps to 1252 and falls through to the empty string, as mark 0 does.
  if (page.meaning == MarkedCodePage::Meaning::kKnown && doubleByteCodePage(page.number))
    return "code page " + std::to_string(page.number) + " (mark " + hex +
           ") is double-byte, which is not shown; read as 437";
  return {};
}

}  // namespace kuvo::codepage
