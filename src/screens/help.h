// The help screen (F1): how to move, what the heading colours mean, the
// ALT jump, a warning about editing, the one-index limit and a reminder to
// rebuild indexes. Waits for a key and puts the screen back.
#pragma once

#include "tui/env.h"

namespace kuvo {

void help(Env& env);

}  // namespace kuvo
