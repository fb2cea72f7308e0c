// A picture of the pseudo-terminal's screen as SVG: every cell's glyph in
// its foreground colour on its background colour, in the 16-colour
// palette of the text screen.
#pragma once

#include <string>

#include "e2e/pty_program.h"

namespace kuvo::testing {

constexpr int kCellWidth = 9;
constexpr int kCellHeight = 18;

std::string screenSvg(const PtyProgram& program);

}  // namespace kuvo::testing
