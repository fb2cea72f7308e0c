// The binding of the grid's and the reader's data blocks to a field of the
// open table (its work area).
#pragma once

#include <optional>
#include <string>

#include "platform/dbf/table.h"
#include "platform/grid/data_block.h"

namespace kuvo {

// The block of field `name` of `table`: reads the current record, stores
// into it. Null when the table has no such field. A memo whose pointer is
// damaged reads as an empty memo here (the grid marks it), so that a new
// memo can be typed over it; a number field that holds no number reads as
// 0 (the grid shows asterisks, an edit starts empty).
std::optional<grid::DataBlock> fieldBlock(const std::string& name, table::Table& table);

}  // namespace kuvo
