// The .ntx indexes beside a table that belong to it but were not named:
// every .ntx file in the table's folder whose key expression evaluates on
// this table (its fields are there, of types the expression takes). A
// change to the table that does not keep them (a pack, an import) leaves
// them stale, so the tools refuse unless told to go on, and the browse
// says at the start that they are not kept.
#pragma once

#include <string>
#include <vector>

#include "platform/dbf/table.h"

namespace kuvo::tools {

// The indexes beside `table` (open, at any record) that none of `named`
// names (by any name of the same file), by their names as found beside
// `tableName` (the table's name as the user gave it: "data/T.DBF" gives
// "data/NOM.NTX"), in name order. A file that cannot be read as an index,
// or whose key does not evaluate on this table, is not among them.
std::vector<std::string> unnamedIndexesBeside(table::Table& table, const std::string& tableName,
                                              const std::vector<std::string>& named);

// "A.NTX, B.NTX".
std::string listed(const std::vector<std::string>& names);

}  // namespace kuvo::tools
