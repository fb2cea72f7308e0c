// Rows of a CSV file appended to a table as new records. The header row
// names fields of the table (any letter case; a subset is allowed, the rest
// stay blank; "_deleted" marks records deleted). Every value is checked
// against its field before anything is written: the first row that does
// not fit stops the import with its line and field named, and the table
// is left as it was. The records are appended one by one under the append
// lock, each with its memos as one change, and the table's kept indexes
// follow each. Values shown in messages are cut short and their control
// bytes escaped; a NUL byte is refused in text and memo fields.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dbf/table.h"
#include "platform/files/errors.h"
#include "table_tools/text_encoding.h"

namespace kuvo::tools {

// A value or row that does not fit the table: nothing was written.
class ImportRefused : public table::TableError {
 public:
  using TableError::TableError;
};

struct ImportReport {
  std::uint64_t appended = 0;
  bool stopped = false;  // a stop was asked for between two rows
  std::vector<std::string> notes;  // columns that were ignored, and why
};

// `csv` is the whole file's text. `stopRequested`, asked before each row
// is written, ends the import there. Throws ImportRefused (a bad header or
// row: nothing written), and the table's errors for a failed append, their
// message saying how many rows were appended before it.
ImportReport importCsv(table::Table& table, std::string_view csv, const CodePageText& text,
                       const std::function<bool()>& stopRequested = {});

}  // namespace kuvo::tools
