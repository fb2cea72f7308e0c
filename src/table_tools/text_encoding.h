// A table's text between its code page and UTF-8, both ways: what the
// tools read out of a table and write into one.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/codepage/code_pages.h"

namespace kuvo::tools {

class CodePageText {
 public:
  explicit CodePageText(codepage::CodePage page);

  codepage::CodePage page() const { return page_; }
  int number() const { return codepage::codePageNumber(page_); }
  // Every byte as the character of the code page, in UTF-8.
  void appendUtf8(std::string& out, std::string_view bytes) const;
  std::string toUtf8(std::string_view bytes) const;
  // The bytes of UTF-8 `text` in the code page; nullopt when the text is
  // no UTF-8 or holds a character the code page lacks (`missing` then
  // names it, or is empty for malformed UTF-8).
  std::optional<std::string> fromUtf8(std::string_view text, std::string* missing = nullptr) const;

 private:
  codepage::CodePage page_;
  std::array<std::string, 256> utf8_;  // each byte's character, encoded
};

}  // namespace kuvo::tools
