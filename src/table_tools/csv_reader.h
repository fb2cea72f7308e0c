// Rows of a CSV file (RFC 4180: fields separated by commas, quoted with
// double quotes when they hold commas, quotes or line ends, a quote inside
// doubled; rows end in CR LF or LF), each with the line it starts on.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/errors.h"

namespace kuvo::tools {

struct CsvRow {
  std::size_t line = 0;  // where the row starts, from 1
  std::vector<std::string> fields;
};

// A line that is no CSV: a quote inside an unquoted field, text after a
// closing quote, a quoted field that never ends.
class CsvError : public table::TableError {
 public:
  CsvError(std::size_t line, const std::string& what)
      : TableError("line " + std::to_string(line) + ": " + what), line_(line) {}
  std::size_t line() const { return line_; }

 private:
  std::size_t line_;
};

// Every row of `text`; a UTF-8 byte-order mark at the start is skipped,
// and a last row without its line end counts. Throws CsvError.
std::vector<CsvRow> readCsv(std::string_view text);

}  // namespace kuvo::tools
