// What one key does in the browse: movement, help, editing, search; any
// other key beeps.
#pragma once

#include "browse/context.h"

namespace kuvo {

void ApplyKey(Context& ctx, grid::Browse& oBrowse, int nKey);

}  // namespace kuvo
