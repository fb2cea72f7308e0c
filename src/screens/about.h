// The about box: the owner notice, the maker's address and contact, the
// edition and version, a short melody; waits for a key, then removes
// itself and leaves the screen as it was.
#pragma once

#include "tui/env.h"

namespace kuvo {

void About(Env& env);

}  // namespace kuvo
