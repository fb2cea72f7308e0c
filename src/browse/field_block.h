// The binding of the grid's and the reader's data blocks to a field of the
// open table (its work area).
#pragma once

#include <optional>
#include <string>

#include "platform/dbf/table.h"
#include "platform/grid/data_block.h"

namespace kuvo {

// What a binary memo or varbinary field shows in place of its bytes.
inline constexpr const char* kBinaryMarker = "<bin>";

// The block of field `name` of `table`: reads the current record, stores
// into it. Null when the table has no such field. A memo whose pointer is
// damaged reads as an empty memo here (the grid marks it), so that a new
// memo can be typed over it; a number field that holds no number reads as
// 0 (the grid shows asterisks, an edit starts empty).
std::optional<grid::DataBlock> fieldBlock(const std::string& name, table::Table& table);
// The block of field number `index` (from 1): the one way to reach the
// second of two fields of the same name.
grid::DataBlock fieldBlock(int index, table::Table& table);

// How the grid and the reader see a field: as one of the types they know
// (C N D L M, and T shown as "dd-mm-yy hh:mm:ss"), at the width its values
// take on screen. I, Y and B are numbers of 11, 21 and 20 positions (Y
// with 4 decimals, B with its own); V is text; binary memos and Q fields
// are a read-only marker.
table::FieldDesc shownField(const table::FieldDesc& field);

}  // namespace kuvo
