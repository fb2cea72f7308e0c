// The code page KUVO2_CODEPAGE names for tables that state none: "850",
// "cp850" and "CP850" alike (blanks around it ignored).
#pragma once

#include <optional>
#include <string_view>

#include "platform/console/code_pages.h"

namespace kuvo::app {

// The code page `setting` names, or nullopt when it names none this
// program knows.
std::optional<console::CodePage> codePageSetting(std::string_view setting);

}  // namespace kuvo::app
