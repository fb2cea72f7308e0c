// One field of a table's current record as the export writes it: a
// number with exactly its stored digits, text in UTF-8, a logical, or
// nothing (an empty date or number, an unknown logical, a null).
#pragma once

#include <string>

#include "platform/dbf/table.h"
#include "table_tools/text_encoding.h"

namespace kuvo::tools {

struct ExportedValue {
  enum class Kind { kNull, kNumber, kText, kTrue, kFalse };
  Kind kind = Kind::kNull;
  std::string text;  // kNumber: JSON number syntax; kText: UTF-8
};

// The value of field `index` of the table's current record. Bytes that
// are no value of the field's type (asterisks in a number, a date that is
// no day) give nothing, with the reason in `problem`; a memo that cannot
// be read is a CorruptFile. Binary memos and varbinary fields are base64.
ExportedValue exportField(table::Table& table, int index, const CodePageText& text, std::string& problem);

// The exact number stored as digits in an N or F field, in JSON number
// syntax ("  -.50" gives "-0.50", "007" gives "7", "3." gives "3"): a sign,
// a "0" when the digits start with the point, then the digits. nullopt for
// anything but blanks around one number.
struct NumberParts {
  bool negative = false;
  bool zeroFirst = false;
  std::string_view digits;
};
std::optional<NumberParts> storedNumberParts(std::string_view raw);
// The same as one text.
std::optional<std::string> storedNumber(std::string_view raw);

// Whether a D field's bytes are a day of the calendar (YYYYMMDD).
bool storedDate(std::string_view raw);

std::string base64(std::string_view bytes);

// `value` as a JSON string, quotes and escapes included.
void appendJsonString(std::string& out, std::string_view value);

}  // namespace kuvo::tools
