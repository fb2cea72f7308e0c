// The code page KUVO2_CODEPAGE names for tables that state none: "850",
// "cp850" and "CP850" alike (blanks around it ignored).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/console/code_pages.h"

namespace kuvo::app {

// The code page `setting` names, or nullopt when it names none this
// program knows.
std::optional<console::CodePage> codePageSetting(std::string_view setting);

// The code page of a table's text: the one its header states (its number,
// 0 for none), else the one KUVO2_CODEPAGE names, else 437. A setting that
// names no code page is said in `problem` (left empty otherwise).
console::CodePage tableCodePage(int statedCodePage, std::string& problem);

}  // namespace kuvo::app
