#include "app/code_page_setting.h"

#include "platform/text/blanks.h"

namespace kuvo::app {

std::optional<console::CodePage> codePageSetting(std::string_view setting) {
  std::string_view s = text::trim(setting);
  if (s.size() > 2 && (s[0] == 'c' || s[0] == 'C') && (s[1] == 'p' || s[1] == 'P')) s.remove_prefix(2);
  if (s.empty() || s.size() > 5) return std::nullopt;
  int number = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  return console::codePageNumbered(number);
}

}  // namespace kuvo::app
