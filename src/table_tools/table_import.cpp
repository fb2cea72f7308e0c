/*
 * Turns CSV text into records appended to a table, in two phases. importCsv parses the text,
 * matches the header to fields and has RowBuilder encode the values into one PreparedRow per line;
 * a refusal here throws ImportRefused before the table has been written to. Only then are the
 * prepared rows appended one by one, so a later stop or failure keeps the rows already appended
 * and their count is reported. Header names are matched against exportedNames, so repeated field
 * names carry the same numbering as in the export.
 */
#include "table_tools/table_import.h"

#include <cctype>
#include <cstdlib>
#include <optional>

#include "platform/dbf/field_codec.h"
#include "platform/files/le.h"
#include "platform/values/date_time.h"
#include "platform/values/dates.h"
#include "platform/values/decimal.h"
#include "table_tools/csv_reader.h"
#include "table_tools/exported_value.h"
#include "table_tools/message_value.h"
#include "table_tools/table_export.h"

namespace kuvo::tools {
namespace {

using table::FieldDesc;

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// One row made ready: the record's bytes, and the memo texts to store once
// it is appended.
struct PreparedRow {
  std::string record;
  // Field number and the text already converted to the table's code page.
  std::vector<std::pair<int, std::string>> memos;
};

// Encodes values into a row held in memory and never writes to the table, which lets importCsv
// refuse a file at its last line with nothing to undo.
class RowBuilder {
 public:
  RowBuilder(table::Table& table, const CodePageText& text) : table_(table), text_(text) {}

  // Puts `value` into field `index` of `record`; the reason it cannot be
  // put there, or an empty text.
  std::string put(PreparedRow& row, int index, const std::string& value) {
    const FieldDesc& f = table_.fieldDesc(index);
    const std::string where = table_.path();
    // Overwrites exactly as many bytes as it is given, so the record keeps its length and later
    // offsets stay right. Callers must pass no more than the field's length; a shorter value would
    // leave the blank record's bytes behind it.
    auto place = [&](const std::string& bytes) {
      row.record.replace(static_cast<std::size_t>(f.offset), bytes.size(), bytes);
    };
    // This comes before the type checks, so an empty value is accepted for a field of any type.
    // The field keeps its bytes from the blank record, and a nullable field is marked null as
    // well.
    if (value.empty()) {
      if (f.nullBit >= 0) setBit(row.record, f.nullBit);
      return {};
    }
    // A NUL ends a text for most programs that read these files: the
    // value would not read back as it was written.
    const bool textField = f.inMemoFile || f.type == 'C' || f.type == 'V';
    if (textField && value.find('\0') != std::string::npos) return "the value holds a NUL byte, which a text cannot hold";
    if (f.inMemoFile) {
      if (f.binaryMemo) return "binary memos cannot be imported";
      std::string missing;
      const std::optional<std::string> bytes = text_.fromUtf8(value, &missing);
      if (!bytes) return lacks(missing);
      // The record's own memo bytes stay blank here; the text waits in the row until
      // appendRecordWithMemos stores it.
      row.memos.emplace_back(index, *bytes);
      return {};
    }
    try {
      switch (f.type) {
        case 'C':
        case 'V': {
          std::string missing;
          const std::optional<std::string> bytes = text_.fromUtf8(value, &missing);
          if (!bytes) return lacks(missing);
          // The length is checked after conversion, in code page bytes: a character that takes two
          // bytes in UTF-8 counts by what it takes in the table.
          if (bytes->size() > static_cast<std::size_t>(f.length))
            return shownValue(value) + " is longer than the field's " + std::to_string(f.length) + " characters";
          if (f.type == 'C') {
            std::string padded = *bytes;
            padded.resize(static_cast<std::size_t>(f.length), ' ');
            place(padded);
            return {};
          }
          const table::EncodedField encoded = table::encodeValue(f, table::Value::text(*bytes), where);
          place(encoded.bytes);
          // A value shorter than the field needs its length bit set, otherwise a reader would take
          // the whole field width as text.
          if (f.lengthBit >= 0 && encoded.shortValue) setBit(row.record, f.lengthBit);
          return {};
        }
        case 'N':
        case 'F':
        case 'I':
        case 'Y': {
          // storedNumber strips blanks and normalises the digits first ("007" becomes "7"), so
          // Decimal::parse sees one plain form.
          const std::optional<std::string> digits = storedNumber(value);
          const std::optional<table::Decimal> d = digits ? table::Decimal::parse(*digits) : std::nullopt;
          if (!d) return shownValue(value) + " is no number";
          const int places = f.type == 'Y' ? 4 : f.type == 'I' ? 0 : f.decimals;
          if (!(d->rounded(places) == *d))
            return shownValue(value) + " has more decimals than the field's " + std::to_string(places);
          if (f.type == 'N' || f.type == 'F') {
            const std::optional<std::string> text = d->format(f.length, f.decimals);
            if (!text) return shownValue(value) + " does not fit the field's width of " + std::to_string(f.length);
            place(*text);
            return {};
          }
          place(table::encodeValue(f, table::Value::number(*d), where).bytes);
          return {};
        }
        case 'B': {
          const std::optional<std::string> digits = storedNumber(value);
          char* end = nullptr;
          const double d = std::strtod(value.c_str(), &end);
          // Either reading is enough: storedNumber allows blanks after the number, where strtod
          // would stop early, while strtod also takes exponents such as "1e5".
          if (!digits && (end == value.c_str() || *end != '\0')) return shownValue(value) + " is no number";
          place(table::encodeValue(f, table::Value::number(d), where).bytes);
          return {};
        }
        case 'D': {
          const std::optional<std::int32_t> date = isoDate(value);
          if (!date) return shownValue(value) + " is no date (YYYY-MM-DD)";
          char buf[16];
          std::snprintf(buf, sizeof buf, "%08d", *date);
          place(buf);
          return {};
        }
        case 'T': {
          // YYYY-MM-DD, then T (or a blank) and hh:mm:ss, and .mmm when the
          // milliseconds are not zero, as the export writes it.
          const std::string form = " is no date-time (YYYY-MM-DDThh:mm:ss or YYYY-MM-DDThh:mm:ss.mmm)";
          if (value.size() < 10) return shownValue(value) + form;
          const std::optional<std::int32_t> date = isoDate(value.substr(0, 10));
          int h = 0, m = 0, s = 0, ms = 0;
          // The text after the separator at position 10. The size test below must come before
          // time[2] and time[5] are read.
          const std::string time = value.size() > 10 ? value.substr(11) : std::string();
          bool timeOk = value.size() == 10;
          if (!timeOk && (value[10] == 'T' || value[10] == ' ') && time.size() >= 8 &&
              std::sscanf(time.substr(0, 8).c_str(), "%2d:%2d:%2d", &h, &m, &s) == 3 && time[2] == ':' &&
              time[5] == ':' && h < 24 && m < 60 && s < 60) {
            const std::string fraction = time.substr(8);
            timeOk = fraction.empty();
            // A point and one to three digits. ".25" is read as 25 and multiplied by ten once,
            // giving 250 ms.
            if (fraction.size() >= 2 && fraction.size() <= 4 && fraction[0] == '.' &&
                fraction.find_first_not_of("0123456789", 1) == std::string::npos) {
              ms = std::atoi(fraction.c_str() + 1);
              for (std::size_t d = fraction.size() - 1; d < 3; ++d) ms *= 10;  // ".5" is 500 ms
              timeOk = true;
            }
          }
          if (!date || !timeOk) return shownValue(value) + form;
          // Eight bytes, both halves little-endian: the Julian day, then the milliseconds since
          // midnight. 01:02:03.5 gives ((1 * 60 + 2) * 60 + 3) * 1000 + 500 = 3723500.
          std::uint8_t bytes[8];
          table::putLe32(bytes, table::julianOf(*date));
          table::putLe32(bytes + 4, static_cast<std::uint32_t>(((h * 60 + m) * 60 + s) * 1000 + ms));
          place(std::string(reinterpret_cast<const char*>(bytes), 8));
          return {};
        }
        case 'L': {
          const std::string u = upper(value);
          if (u == "TRUE" || u == "T" || u == "Y") place("T");
          else if (u == "FALSE" || u == "F" || u == "N") place("F");
          else return shownValue(value) + " is no logical (true or false)";
          return {};
        }
        default: return std::string("a field of type ") + f.type + " cannot be imported";
      }
    } catch (const table::StoreRefused& e) {
      // A refusal by the encoder becomes an ordinary reason text, so importCsv can add the line
      // and field to it. Other exceptions pass through.
      return e.what();
    }
  }

 private:
  // Gives the day as one number, 2024-03-09 as 20240309. The extra %c catches leftovers:
  // "2024-05-1x" has the right length and dashes, but yields four conversions instead of three.
  static std::optional<std::int32_t> isoDate(const std::string& value) {
    int y, m, d;
    char tail;
    if (value.size() == 10 && value[4] == '-' && value[7] == '-' &&
        std::sscanf(value.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) == 3 && table::isValidDate(y, m, d))
      return y * 10000 + m * 100 + d;
    return std::nullopt;
  }
  static std::string lacks(const std::string& missing) {
    return missing.empty() ? "the text is no UTF-8" : "the character " + shownValue(missing) + " is not in the table's code page";
  }
  // Bits are numbered from the lowest bit of the first flag byte: bit 10 is in the byte at
  // nullFlagsOffset + 1, with mask 4. The OR keeps flags already set for other fields of the row.
  void setBit(std::string& record, int bit) {
    const table::DbfHeader& h = table_.header();
    auto& byte = record[static_cast<std::size_t>(h.nullFlagsOffset + bit / 8)];
    byte = static_cast<char>(static_cast<unsigned char>(byte) | (1u << (bit % 8)));
  }

  // Both members are references, so the table and the code page must outlive the builder.
  table::Table& table_;
  const CodePageText& text_;
};

std::string appendedSoFar(std::uint64_t appended) {
  return std::to_string(appended) + " records were appended before it, each whole, and no more";
}

}  // namespace

ImportReport importCsv(table::Table& table, std::string_view csv, const CodePageText& text,
                       const std::function<bool()>& stopRequested) {
  ImportReport report;
  std::vector<CsvRow> rows;
  try {
    rows = readCsv(csv);
  } catch (const CsvError& e) {
    throw ImportRefused(std::string(e.what()) + "; nothing was imported");
  }
  if (rows.empty()) throw ImportRefused("line 1: the file has no header row naming fields; nothing was imported");
  // The header: each name a field of the table, or "_deleted"; once each.
  const CsvRow& header = rows.front();
  std::vector<int> columns;  // field number, 0 for "_deleted", -1 ignored
  // Indexed by field number, with slot 0 for "_deleted", hence one more than the field count.
  std::vector<bool> named(static_cast<std::size_t>(table.fieldCount()) + 1, false);
  // Fields by the names the export gives them (NAME_2 for a second NAME).
  const std::vector<std::string> exported = exportedNames(table);
  // Gives the 1-based field number, or 0 when there is none. Since 0 also stands for "_deleted",
  // the caller tells the two apart by the name.
  auto fieldNamed = [&](const std::string& u) {
    for (std::size_t i = 0; i < exported.size(); ++i)
      if (exported[i] == u) return static_cast<int>(i + 1);
    return 0;
  };
  for (const std::string& name : header.fields) {
    const std::string u = upper(name);
    int index = u == "_DELETED" ? 0 : fieldNamed(u);
    if (index < 0 || (index == 0 && u != "_DELETED"))
      throw ImportRefused("line " + std::to_string(header.line) + ": the table has no field " + shownValue(name) +
                          "; nothing was imported");
    if (named[static_cast<std::size_t>(index)])
      throw ImportRefused("line " + std::to_string(header.line) + ": " + shownValue(name) + " is named twice; nothing was imported");
    // Marked before an auto-increment column is turned into -1, so naming such a column twice is
    // still refused.
    named[static_cast<std::size_t>(index)] = true;
    if (index > 0 && table.fieldDesc(index).autoIncrement) {
      report.notes.push_back("field " + table.fieldName(index) +
                             " is numbered by the table as records are appended; its column was ignored");
      index = -1;
    }
    columns.push_back(index);
  }
  // Every row checked and made ready before anything is written.
  RowBuilder builder(table, text);
  std::vector<PreparedRow> prepared;
  prepared.reserve(rows.size() - 1);
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const CsvRow& row = rows[r];
    // With a single column an empty line is a real row holding an empty value, so it is skipped
    // only when the header has more or fewer columns than one.
    if (row.fields.size() == 1 && row.fields[0].empty() && columns.size() != 1) continue;  // an empty line
    if (row.fields.size() != columns.size())
      throw ImportRefused("line " + std::to_string(row.line) + ": " + std::to_string(row.fields.size()) + " values for " +
                          std::to_string(columns.size()) + " columns; nothing was imported");
    // Starting from the blank record gives fields without a column in the file their blank value.
    PreparedRow ready{table.blankRecord(), {}};
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const std::string& value = row.fields[c];
      if (columns[c] < 0) continue;
      if (columns[c] == 0) {
        const std::string u = upper(value);
        // The first byte of a record is its deletion mark. An empty or false value leaves it as
        // blankRecord set it.
        if (u == "TRUE" || u == "T" || u == "*") ready.record[0] = '*';
        else if (!(u.empty() || u == "FALSE" || u == "F"))
          throw ImportRefused("line " + std::to_string(row.line) + ", _deleted: " + shownValue(value) +
                              " is neither true nor false; nothing was imported");
        continue;
      }
      const std::string problem = builder.put(ready, columns[c], value);
      if (!problem.empty())
        throw ImportRefused("line " + std::to_string(row.line) + ", field " + table.fieldName(columns[c]) + ": " + problem +
                            "; nothing was imported");
    }
    prepared.push_back(std::move(ready));
  }
  // Each row is one change: its memos first, then the record that points
  // at them. A stop between rows, or a failure, leaves whole rows only,
  // and says how many.
  for (const PreparedRow& row : prepared) {
    // An empty stopRequested means the import cannot be stopped. It is asked before each append,
    // so a stop never splits a row.
    if (stopRequested && stopRequested()) {
      report.stopped = true;
      break;
    }
    try {
      table.appendRecordWithMemos(row.record, row.memos);
    } catch (const table::LockedError& e) {
      throw table::LockedError(std::string(e.what()) + "; " + appendedSoFar(report.appended));
    } catch (const table::TableError& e) {
      throw table::IoError(std::string(e.what()) + "; " + appendedSoFar(report.appended));
    }
    // Counted only once the append has returned, so the number in the error messages leaves out
    // the row that failed.
    ++report.appended;
  }
  return report;
}

}  // namespace kuvo::tools
