// In-place editing of the current cell (Enter in the grid): an edit field
// laid over the cell, the value stored through the column's block, the
// grid redrawn and repositioned when the record moved in the index order.
// On the empty row behind the last record a blank record is appended
// first. The record is locked for the edit; a record another program
// holds is not edited (the error tone).
#pragma once

#include "browse/context.h"

namespace kuvo {

void DoGet(Context& ctx, grid::Browse& oBrowse);

// Flips insert mode and the cursor shape (1 normal, 2 insert).
void InsToggle(Context& ctx);

}  // namespace kuvo
