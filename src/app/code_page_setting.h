// The code page KUVO2_CODEPAGE names for tables that state none: "850",
// "cp850" and "CP850" alike (blanks around it ignored).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/codepage/code_pages.h"

namespace kuvo::app {

// The code page `setting` names, or nullopt when it names none this
// program knows.
std::optional<codepage::CodePage> codePageSetting(std::string_view setting);

// The code page of a table's text: the one its header's code-page mark
// names, else the one KUVO2_CODEPAGE names, else 437. Said in `problem`
// (left empty otherwise): a mark that names no code page or one whose text
// cannot be shown a byte a cell (double-byte), and a setting that names no
// code page.
codepage::CodePage tableCodePage(std::uint8_t mark, std::string& problem);

}  // namespace kuvo::app
