/*
 * Splits CSV text into rows in a single pass, with one index for the position and one counter for
 * the line. Line ends inside quotes advance the counter too, so a row after a multi-line field
 * still gets its true line number.
 */
#include "table_tools/csv_reader.h"

namespace kuvo::tools {

std::vector<CsvRow> readCsv(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<CsvRow> rows;
  std::size_t line = 1;
  std::size_t i = 0;
  while (i < text.size()) {
    CsvRow row;
    row.line = line;
    for (;;) {
      std::string field;
      if (i < text.size() && text[i] == '"') {
        // An unclosed quote runs to the end of the text, so the error names the line where it
        // opened.
        const std::size_t opened = line;
        ++i;
        for (;;) {
          if (i >= text.size()) throw CsvError(opened, "a quoted field is never closed");
          const char c = text[i++];
          if (c == '"') {
            // A doubled quote stands for one: "b""c" reads as b"c.
            if (i < text.size() && text[i] == '"') {
              field += '"';
              ++i;
              continue;
            }
            break;
          }
          if (c == '\n') ++line;
          field += c;
        }
        if (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n')
          throw CsvError(line, "text follows a closing quote");
      } else {
        while (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
          if (text[i] == '"') throw CsvError(line, "a quote inside a field that is not quoted");
          field += text[i++];
        }
      }
      row.fields.push_back(std::move(field));
      if (i < text.size() && text[i] == ',') {
        // Another field follows even at the end of the text: "a," gives two fields, the second
        // empty.
        ++i;
        continue;
      }
      break;
    }
    if (i < text.size() && text[i] == '\r') {
      ++i;
      // A return as the very last character is accepted as a row end.
      if (i < text.size() && text[i] != '\n') throw CsvError(line, "a carriage return alone ends no row");
    }
    if (i < text.size() && text[i] == '\n') ++i;
    ++line;
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace kuvo::tools
