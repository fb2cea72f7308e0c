#include "app/code_page_setting.h"

#include <cstdlib>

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

console::CodePage tableCodePage(int statedCodePage, std::string& problem) {
  problem.clear();
  std::optional<console::CodePage> chosen;
  if (const char* setting = std::getenv("KUVO2_CODEPAGE"); setting && *setting) {
    chosen = codePageSetting(setting);
    if (!chosen)
      problem = std::string("KUVO2_CODEPAGE=") + setting +
                " names no code page this program knows (such as 850 or cp1252); it was ignored";
  }
  if (auto stated = console::codePageNumbered(statedCodePage)) return *stated;
  return chosen.value_or(console::kCodePage437);
}

}  // namespace kuvo::app
