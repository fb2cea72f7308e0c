// The smallest screen the browse and its windows can be drawn on, and the
// wait while the terminal is smaller: one line says so, in the interface's
// language, and every key but a change of size is dropped, so that nothing
// acts unseen.
#pragma once

#include "browse/context.h"

namespace kuvo {

constexpr int kMinRows = 24, kMinCols = 80;

bool screenTooSmall(const console::Console& con);

// Returns at once when the screen is large enough. `keepResize`: the
// change of size stays pending on the console (Console::takeResize), for
// the browse under a window to draw itself again when the window closes.
void waitUntilLargeEnough(Context& ctx, bool keepResize = false);

}  // namespace kuvo
