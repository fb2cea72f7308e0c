// In-place editing of the current cell (Enter in the grid): an edit field
// laid over the cell, the value stored through the column's block, the
// grid redrawn and repositioned when the record moved in the index order.
// On the empty row behind the last record a blank record is appended
// first. The record is locked for the edit; a record another program
// holds is not edited (the error tone).
#pragma once

#include <string>

#include "browse/context.h"

namespace kuvo {

void DoGet(Context& ctx, grid::Browse& oBrowse);

// Ctrl+U: marks the current record deleted, or live again, under its
// record lock; refused with the error tone where an edit would be.
void ToggleDeleted(Context& ctx, grid::Browse& oBrowse);

// What the bottom row says of a table that is only read because it has an
// index of another program's kind; empty for any other table.
std::string readOnlyNotice(const Context& ctx);

// Flips insert mode and the cursor shape (1 normal, 2 insert).
void InsToggle(Context& ctx);

}  // namespace kuvo
