// The browse: the grid over the open table in a shadowed window, and the
// read-draw-dispatch loop until Esc. Keys typed while the grid redraws
// are handled before the display completes; running into the bottom of
// the table opens the empty row behind the last record for appending.
#pragma once

#include "browse/context.h"

namespace kuvo {

void MyBrowse(Context& ctx, int nTop, int nLeft, int nBottom, int nRight);

}  // namespace kuvo
