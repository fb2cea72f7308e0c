// Building the browse grid over the open table: one column per field, the
// colours by field type, the frozen record-number column, and completing a
// redraw.
#pragma once

#include <memory>

#include "browse/context.h"

namespace kuvo {

// A grid over the table with one column per field, headed by its name,
// moving through the table with Skipper.
std::unique_ptr<grid::Browse> StockBrowseNew(Context& ctx, int nTop, int nLeft, int nBottom, int nRight);

// The grid as the program shows it: StockBrowseNew with the separators,
// FancyColors and the record-number column, and no step onto the empty
// row until the bottom is reached.
std::unique_ptr<grid::Browse> MyBrowseGrid(Context& ctx, int nTop, int nLeft, int nBottom, int nRight);

// The colour table "N/W, N/BG, B/W, B/BG, B/W, B/BG, R/W, B/R"; numeric and
// date columns get red headings, negative numbers red cells.
void FancyColors(grid::Browse& oBrowse);

// The mark of a deleted record, just before its number.
inline constexpr char kDeletedMark = '*';

// Puts the "  Rec #" column first and freezes it: the record number, and
// before it the mark of a deleted record.
void AddRecno(Context& ctx, grid::Browse& oBrowse);

// Sends stabilize until the display is complete.
void ForceStable(grid::Browse& oBrowse);

}  // namespace kuvo
