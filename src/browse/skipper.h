// The grid's skip movement over the table: moves the record pointer one
// record at a time, stops at either end, and steps onto the end position
// behind the last record only while the past-the-end-allowed flag is on.
#pragma once

#include "browse/context.h"

namespace kuvo {

// Returns the rows really moved, with the sign of the direction.
long Skipper(Context& ctx, long nWanted, grid::Browse& oBrowse);

}  // namespace kuvo
