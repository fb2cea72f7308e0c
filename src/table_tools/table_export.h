// A table's records out as CSV (RFC 4180, a header row of field names,
// lines ending in CR LF) or JSON Lines (one object per record), in UTF-8,
// in the table's controlling order. Records are read whole, under the
// shared rules other programs use: writers go on meanwhile, and every row
// written is a record as some program wrote it (never part of one change
// and part of the next).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/dbf/table.h"
#include "table_tools/text_encoding.h"
#include "table_tools/tool_files.h"

namespace kuvo::tools {

enum class ExportFormat { kCsv, kJsonLines };
enum class DeletedRecords { kSkip, kInclude, kOnly };

struct ExportOptions {
  ExportFormat format = ExportFormat::kCsv;
  DeletedRecords deleted = DeletedRecords::kSkip;
  // The fields written, by number (1-based) in their order; empty: all.
  std::vector<int> fields;
  // Called every so many records with the records visited and the count.
  std::function<void(std::uint64_t done, std::uint64_t total)> progress;
};

struct ExportReport {
  std::uint64_t written = 0;
  // A line per value that could not be read as its type (written empty).
  std::vector<std::string> problems;
  // What else the user should know: the first byte of text the code page
  // leaves undefined (written as U+FFFD), with its record and field.
  std::vector<std::string> notes;
};

// The name each field has in the export: its own, but a name that occurs
// again is NAME_2 the second time, NAME_3 the third (skipping a name
// another field has).
std::vector<std::string> exportedNames(const table::Table& table);

// Writes to `out` (IoError when it cannot be written); the caller
// finishes it.
ExportReport exportTable(table::Table& table, const CodePageText& text, const ExportOptions& options, ToolOutput& out);

}  // namespace kuvo::tools
