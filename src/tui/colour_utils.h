// Conversions between colour pairs and attribute numbers, and the colour
// stack that saves and restores the console's colour setting.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tui/env.h"

namespace kuvo {

// Attribute number (0-255) to a colour pair: "GR+/R", "W+*/B" ("*" on the
// foreground side, after any "+").
std::string nToColor(int nAttr);

// Colour pair (any letter case) to an attribute number. A code not in the
// list counts as -1, so the result is then no valid attribute.
int ColorTon(std::string_view cPair);

// The text after the "/" ("GR+/B" gives "B"); a text without "/" whole.
std::string cColor(std::string_view cPair);

// Saves the console's colour setting on the stack, then applies `cNew`.
void CLR_PUSH(Env& env, std::optional<std::string_view> cNew = {});
// Restores the most recently saved setting; nothing on an empty stack.
void CLR_POP(Env& env);

}  // namespace kuvo
