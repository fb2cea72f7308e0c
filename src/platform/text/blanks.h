// Blanks around text, as every layer trims them: only the space character
// counts (table fields, prompts and arguments are padded with spaces).
#pragma once

#include <string_view>

namespace kuvo::text {

inline std::string_view trimLeft(std::string_view s) {
  const auto first = s.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view() : s.substr(first);
}

inline std::string_view trimRight(std::string_view s) {
  const auto last = s.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view() : s.substr(0, last + 1);
}

inline std::string_view trim(std::string_view s) { return trimRight(trimLeft(s)); }

}  // namespace kuvo::text
