// A value from an input file as a message shows it: in double quotes, cut
// to its first 40 characters ("..." after it when there were more), with
// every control byte written as an escape (\n, \r, \t, \0, \x1B), so that a
// message stays one short line and never sends the terminal a command.
#pragma once

#include <string>
#include <string_view>

namespace kuvo::tools {

inline constexpr std::size_t kShownCharacters = 40;

std::string shownValue(std::string_view value);

}  // namespace kuvo::tools
