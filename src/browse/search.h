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

// The date a search text dd-mm-yy stands for; a part with a blank beside
// one digit reads as that digit ("1 -05-98" is 1 May 1998); a text that is
// no date gives the empty date. The year takes the century nearest to
// `thisYear`.
table::Value searchDate(const std::string& text, int thisYear);

// Runs the search for `nKey`; clears `beep` when a prompt ran.
void searchPrompt(Context& ctx, grid::Browse& oBrowse, int nKey, bool& beep);

}  // namespace kuvo
