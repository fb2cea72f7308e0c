// Building an .ntx index: evaluate the key of every record (deleted ones
// included), sort (equal keys keep record order) within a memory budget,
// then write the pages bottom-up, leaves first and the root last, every
// page other than the root at least half full.
#pragma once

#include <cstddef>
#include <string>

namespace kuvo::table {

class Table;

// Writes the index to a temporary file beside `indexPath` and renames it
// over `indexPath` when complete. With `unique`, only the first record of
// each key is kept. Returns the number of keys. Throws ExpressionError,
// StoreRefused (key too long, target is a table file), IoError.
// The keys are sorted within `memoryBudget` bytes, in runs on temporary
// files beside the index when they do not fit.
std::size_t createNtxIndex(Table& table, const std::string& expression, const std::string& indexPath, bool unique,
                           std::size_t memoryBudget = 64u << 20);

}  // namespace kuvo::table
