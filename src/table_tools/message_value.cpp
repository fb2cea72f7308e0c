#include "table_tools/message_value.h"

#include <cstdint>
#include <cstdio>

namespace kuvo::tools {
namespace {

// The length of the well-formed UTF-8 character at `s[i]`, and its code
// point; 0 when the bytes there are no UTF-8.
std::size_t utf8Character(std::string_view s, std::size_t i, std::uint32_t& code) {
  const auto lead = static_cast<unsigned char>(s[i]);
  std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
  if (length == 0 || i + length > s.size()) return 0;
  code = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    code = (code << 6) | (c & 0x3F);
  }
  static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

void escape(std::string& out, const char* format, unsigned value) {
  char text[12];
  std::snprintf(text, sizeof text, format, value);
  out += text;
}

}  // namespace

std::string shownValue(std::string_view value) {
  std::string out = "\"";
  std::size_t characters = 0;
  for (std::size_t i = 0; i < value.size();) {
    if (characters++ == kShownCharacters) {
      out += "\"...";
      return out;
    }
    std::uint32_t code = 0;
    const std::size_t length = utf8Character(value, i, code);
    if (length == 0) {
      escape(out, "\\x%02X", static_cast<unsigned char>(value[i]));  // no UTF-8: the byte's value
      ++i;
      continue;
    }
    switch (code) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        // The control characters of both ranges (C0, DEL and C1, which
        // some terminals obey as commands) are written as escapes.
        if (code < 0x20 || (code >= 0x7F && code < 0xA0)) escape(out, code < 0x80 ? "\\x%02X" : "\\u%04X", code);
        else out.append(value.substr(i, length));
    }
    i += length;
  }
  out += '"';
  return out;
}

}  // namespace kuvo::tools
