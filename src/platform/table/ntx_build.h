// Building an .ntx index in one pass: evaluate the key of every record
// (deleted ones included), sort (equal keys keep record order), then write
// the pages bottom-up, leaves first and the root last, every page other
// than the root at least half full.
#pragma once

#include <cstddef>
#include <string>

namespace kuvo::table {

class Table;

// Writes the index to a temporary file beside `indexPath` and renames it
// over `indexPath` when complete. With `unique`, only the first record of
// each key is kept. Returns the number of keys. Throws ExpressionError,
// StoreRefused (key too long, target is a table file), IoError.
std::size_t createNtxIndex(Table& table, const std::string& expression, const std::string& indexPath, bool unique);

}  // namespace kuvo::table
