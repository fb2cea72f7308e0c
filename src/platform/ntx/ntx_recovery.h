// Finishing a change of a record's key that a killed program left half
// done (its intent is in the index header, ntx_file.h): the index is made
// to list the record under the key the table holds for it now, as a
// unique index wants it when it is one. Every program of ours that opens a
// table with an index does this first.
#pragma once

#include <optional>
#include <string>

#include "platform/expr/expression.h"
#include "platform/ntx/ntx_file.h"

namespace kuvo::table {

class Table;

// A line for the user when a change was finished; nullopt when there was
// none (or the index is another program's for the moment: the next one
// that opens it finishes the change). Moves the table's position.
std::optional<std::string> finishInterruptedChange(Table& table, ntx::NtxFile& file, const Expression& expression);

}  // namespace kuvo::table
