// A table rewritten without its deleted records: the live records in
// their order, their memos packed into a new memo file, and the named
// indexes rebuilt on the result. Done under the table for this program
// alone (no other program of this suite has it open, no other program
// holds a lock of it or of a named index) and through the pack journal,
// so that a stop at any instant leaves the old set of files or the new.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/system/environment.h"

namespace kuvo::tools {

struct PackReport {
  std::uint32_t kept = 0, removed = 0;
  std::vector<std::string> indexes;  // a line per rebuilt index
};

// Throws LockedError (busy: another program stands in the way; nothing
// was changed), StoreRefused (a table this program only reads), and the
// table's errors.
PackReport packTable(system::Environment& env, const std::string& tableName, const std::vector<std::string>& indexNames);

}  // namespace kuvo::tools
