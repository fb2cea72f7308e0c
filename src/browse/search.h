// ALT+letter and ALT+digit: a search bar at the bottom of the screen with
// a prompt pre-filled with the key's character; the table is searched from
// its first record, in the current order, for the first value of the
// current column that matches.
#pragma once

#include <string>

#include "browse/context.h"

namespace kuvo {

// The character of an ALT letter key ("" beyond the 27 letters).
std::string alt2chr(int nKey);

// Runs the search for `nKey`; clears `beep` when a prompt ran.
void searchPrompt(Context& ctx, grid::Browse& oBrowse, int nKey, bool& beep);

}  // namespace kuvo
