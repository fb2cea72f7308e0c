// The banner: owner notice, years, owner name, product tag and version, on
// the error screen and the title line.
#pragma once

#include <string>

#include "tui/env.h"

namespace kuvo {

// Empty up to the first year (1998); later " - " and the year in 4 digits.
std::string yearRange(Env& env);

// Notice prefix + year range + owner name + product tag + version: 48
// characters, or 55 with a year range.
std::string Blisernum(Env& env);

}  // namespace kuvo
