#include "table_tools/table_export.h"

#include <cerrno>
#include <cstring>

#include "platform/files/errors.h"
#include "table_tools/exported_value.h"

namespace kuvo::tools {
namespace {

void appendCsvField(std::string& line, std::string_view value) {
  if (value.find_first_of(",\"\r\n") == std::string_view::npos) {
    line += value;
    return;
  }
  line += '"';
  for (char c : value) {
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

void appendJsonString(std::string& line, std::string_view value) {
  line += '"';
  for (char c : value) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': line += "\\\""; break;
      case '\\': line += "\\\\"; break;
      case '\n': line += "\\n"; break;
      case '\r': line += "\\r"; break;
      case '\t': line += "\\t"; break;
      default:
        if (u < 0x20 || u == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", u);
          line += buf;
        } else {
          line += c;
        }
    }
  }
  line += '"';
}

// The names as JSON keys and CSV headings: field names are ASCII in every
// table this reads, but a stray byte is carried over as its character.
std::vector<std::string> names(const table::Table& table, const CodePageText& text) {
  std::vector<std::string> out;
  for (int i = 1; i <= table.fieldCount(); ++i) out.push_back(text.toUtf8(table.fieldName(i)));
  return out;
}

}  // namespace

ExportReport exportTable(table::Table& table, const CodePageText& text, const ExportOptions& options, std::FILE* out) {
  ExportReport report;
  const std::vector<std::string> fieldNames = names(table, text);
  const bool csv = options.format == ExportFormat::kCsv;
  const bool markDeleted = options.deleted == DeletedRecords::kInclude;
  std::string buffer;
  buffer.reserve(1u << 20);
  auto flush = [&] {
    if (!buffer.empty() && std::fwrite(buffer.data(), 1, buffer.size(), out) != buffer.size())
      throw table::IoError(std::string("cannot write the export (") + std::strerror(errno) + ")");
    buffer.clear();
  };
  if (csv) {
    bool first = true;
    if (markDeleted) {
      buffer += "_deleted";
      first = false;
    }
    for (const std::string& name : fieldNames) {
      if (!first) buffer += ',';
      appendCsvField(buffer, name);
      first = false;
    }
    buffer += "\r\n";
  }
  const std::uint64_t total = table.recordCount();
  std::uint64_t visited = 0;
  std::string problem;
  table.forEachRecord([&](table::Table& t) {
    if (options.progress && ++visited % 65536 == 0) options.progress(visited, total);
    const bool deleted = t.deleted();
    if ((deleted && options.deleted == DeletedRecords::kSkip) || (!deleted && options.deleted == DeletedRecords::kOnly))
      return;
    if (!csv) buffer += '{';
    bool first = true;
    if (markDeleted) {
      buffer += csv ? (deleted ? "true" : "false") : (deleted ? "\"_deleted\":true" : "\"_deleted\":false");
      first = false;
    }
    for (int i = 1; i <= t.fieldCount(); ++i) {
      if (!first) buffer += ',';
      first = false;
      if (!csv) {
        appendJsonString(buffer, fieldNames[static_cast<std::size_t>(i - 1)]);
        buffer += ':';
      }
      problem.clear();
      const ExportedValue v = exportField(t, i, text, problem);
      if (!problem.empty()) report.problems.push_back("record " + std::to_string(t.recno()) + ": " + problem);
      switch (v.kind) {
        case ExportedValue::Kind::kNull:
          if (!csv) buffer += "null";
          break;
        case ExportedValue::Kind::kNumber: buffer += v.text; break;
        case ExportedValue::Kind::kTrue: buffer += "true"; break;
        case ExportedValue::Kind::kFalse: buffer += "false"; break;
        case ExportedValue::Kind::kText:
          if (csv) appendCsvField(buffer, v.text);
          else appendJsonString(buffer, v.text);
          break;
      }
    }
    buffer += csv ? "\r\n" : "}\n";
    ++report.written;
    if (buffer.size() >= (1u << 20) - 4096) flush();
  });
  flush();
  if (std::fflush(out) != 0)
    throw table::IoError(std::string("cannot write the export (") + std::strerror(errno) + ")");
  if (options.progress) options.progress(total, total);
  return report;
}

}  // namespace kuvo::tools
