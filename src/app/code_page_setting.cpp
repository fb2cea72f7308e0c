/*
 * Settles which code page a table's text is read in. The mark in the table's header comes first,
 * then the environment setting, then 437, and whatever could not be followed is reported as text
 * while a usable page is still returned.
 */
#include "app/code_page_setting.h"

#include <cstdlib>

#include "platform/codepage/code_page_marks.h"
#include "platform/text/blanks.h"

namespace kuvo::app {

std::optional<codepage::CodePage> codePageSetting(std::string_view setting) {
  std::string_view s = text::trim(setting);
  if (s.size() > 2 && (s[0] == 'c' || s[0] == 'C') && (s[1] == 'p' || s[1] == 'P')) s.remove_prefix(2);
  // Five digits at most keep the sum below within an int. A bare "cp" keeps its letters and fails
  // the digit test.
  if (s.empty() || s.size() > 5) return std::nullopt;
  int number = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  return codepage::codePageNumbered(number);
}

codepage::CodePage tableCodePage(std::uint8_t mark, std::string& problem) {
  problem.clear();
  const codepage::MarkedCodePage marked = codepage::codePageOfMark(mark);
  if (marked.meaning == codepage::MarkedCodePage::Meaning::kKnown)
    if (auto stated = codepage::codePageNumbered(marked.number)) return *stated;
  // A mark that cannot be followed is read as 437 and said so.
  problem = codepage::markProblem(mark);
  // A mark with a problem ends the choice here, so the environment setting is not consulted for
  // it.
  if (!problem.empty()) return codepage::kCodePage437;
  std::optional<codepage::CodePage> chosen;
  if (const char* setting = std::getenv("KUVO2_CODEPAGE"); setting && *setting) {
    chosen = codePageSetting(setting);
    if (!chosen)
      problem = std::string("KUVO2_CODEPAGE=") + setting +
                " names no code page this program knows (such as 850 or cp1252); it was ignored";
  }
  return chosen.value_or(codepage::kCodePage437);
}

}  // namespace kuvo::app
