/*
 * Gathers the facts of an open table into one plain struct and renders that struct as lines or as
 * JSON. tableInfo does the reading: the parsed header first, then a few raw header bytes, the memo
 * file's shape, the field descriptors, and last a pass over the records for the counts. infoText
 * and infoJson see only the finished struct, never the table, so both show the same readings. A
 * new fact therefore has to be set in tableInfo and then added to each renderer.
 */
#include "table_tools/table_info.h"

#include <cstdio>

#include "platform/codepage/code_page_marks.h"

#include "table_tools/exported_value.h"

namespace kuvo::tools {
namespace {

// Returns the string so that infoJson can chain it with +. The quotes must come from
// appendJsonString, as infoJson puts none around these values.
std::string jsonString(std::string_view s) {
  std::string out;
  appendJsonString(out, s);
  return out;
}

// There is no default case, so a compiler that warns of unhandled enumerators points here when a
// layout is added. The empty string is left for a value outside those listed.
std::string memoKindOf(table::MemoLayout layout) {
  switch (layout) {
    case table::MemoLayout::kDbase3: return "dBASE III .dbt";
    case table::MemoLayout::kDbase4: return "dBASE IV .dbt";
    case table::MemoLayout::kFoxPro: return "FoxPro .fpt";
  }
  return "";
}

}  // namespace

TableInfo tableInfo(table::Table& table) {
  const table::DbfHeader& h = table.header();
  TableInfo info;
  info.path = table.path();
  info.version = h.version;
  info.kind = h.kind.name;
  // Read as unsigned bytes: where char is signed, a byte such as 0x9F would otherwise come out as
  // -97 and spoil both the year and the code page mark.
  const auto* raw = reinterpret_cast<const std::uint8_t*>(h.rawHeader.data());
  // Some programs count the year byte from 1900, others write the year
  // modulo 100: below 80 it is read as 2000 and later, as both mean today.
  char date[16];
  // A year byte of 124 gives 2024, 24 gives 2024 too, and 95 gives 1995. Month and day are printed
  // unchecked, so zero bytes show as 00. Even three bytes of 255 make only "2155-255-255", which
  // fits the buffer.
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", raw[1] < 80 ? 2000 + raw[1] : 1900 + raw[1], raw[2], raw[3]);
  info.lastUpdate = date;
  info.headerLength = h.headerLength;
  info.recordLength = h.recordLength;
  info.codePageMark = raw[29];
  const codepage::MarkedCodePage marked = codepage::codePageOfMark(info.codePageMark);
  info.codePage = marked.number;
  info.codePageProblem = codepage::markProblem(info.codePageMark);
  // Without an open memo file the three memo fields keep their defaults, and the renderers take
  // the empty memoPath as the sign of that.
  if (const table::MemoFile* memo = table.memoFile()) {
    info.memoPath = table.memoPath();
    info.memoKind = memoKindOf(memo->shape().layout);
    info.memoBlockSize = memo->shape().blockSize;
  }
  info.missingMemoPath = table.missingMemoPath();
  info.indexFlag = h.foreignIndex;
  if (info.indexFlag) info.indexFlagName = h.foreignIndexName();
  for (const table::FieldDesc& f : h.fields) {
    TableInfo::Field field{f.name, f.type, f.length, f.decimals, {}};
    // The flag bits are given these meanings only for Visual FoxPro tables; for other kinds they
    // are left unread. Autoincrement comes from its own member and is listed for any kind.
    if (h.kind.visualFoxPro) {
      if (f.flags & 0x01) field.flags.push_back("system");
      if (f.flags & 0x02) field.flags.push_back("nullable");
      if (f.flags & 0x04) field.flags.push_back("binary");
    }
    if (f.autoIncrement) field.flags.push_back("autoincrement");
    info.fields.push_back(std::move(field));
  }
  // The total is the number of records visited, not a count copied from the header, so it covers
  // the same records as the deleted count.
  table.forEachRecord([&](table::Table& t) {
    ++info.records;
    if (t.deleted()) ++info.deleted;
  });
  // Deleted can't exceed records, so this unsigned subtraction doesn't wrap: 10 visited with 3
  // deleted leaves 7.
  info.live = info.records - info.deleted;
  return info;
}

std::string infoText(const TableInfo& info) {
  char line[256];
  std::string out;
  // `value` must stay a std::string. Some callers pass `line` itself, and the copy made for the
  // call keeps snprintf from reading the buffer it is writing.
  auto add = [&](const char* label, const std::string& value) {
    std::snprintf(line, sizeof line, "%-15s %s\n", label, value.c_str());
    out += line;
  };
  add("table", info.path);
  std::snprintf(line, sizeof line, "%s (version byte 0x%02X)", info.kind.c_str(), info.version);
  add("kind", line);
  add("last update", info.lastUpdate);
  std::snprintf(line, sizeof line, "%u (%u live, %u deleted)", info.records, info.live, info.deleted);
  add("records", line);
  add("header length", std::to_string(info.headerLength));
  add("record length", std::to_string(info.recordLength));
  // The temporary string behind c_str() lives until the whole call ends, so the pointer is still
  // good when snprintf reads it.
  std::snprintf(line, sizeof line, "%s (mark 0x%02X)", info.codePage ? std::to_string(info.codePage).c_str() : "none stated",
                info.codePageMark);
  add("code page", info.codePageProblem.empty() ? std::string(line) : info.codePageProblem);
  // The missing file is tested first because memoPath is filled only from an open memo file; an
  // empty memoPath alone can't tell a table without memos from one whose memo file is gone.
  add("memo file", !info.missingMemoPath.empty() ? info.missingMemoPath + " (missing: the table is only read)"
                   : info.memoPath.empty() ? std::string("none")
                                           : info.memoPath + " (" + info.memoKind + ", blocks of " +
                                                 std::to_string(info.memoBlockSize) + " bytes)");
  add("index flag", info.indexFlag ? "set: a " + info.indexFlagName + " index belongs to the table" : std::string("not set"));
  add("fields", std::to_string(info.fields.size()));
  for (const auto& f : info.fields) {
    std::string flags;
    for (const auto& flag : f.flags) flags += (flags.empty() ? "" : ", ") + flag;
    std::snprintf(line, sizeof line, "  %-11s %c %5d %3d  %s\n", f.name.c_str(), f.type, f.width, f.decimals, flags.c_str());
    out += line;
  }
  return out;
}

// Strings go through jsonString for escaping and numbers are written bare. The version is a hex
// string (3 becomes "0x03") while the code page mark stays a decimal number. An unstated code page
// is null, and code_page_problem appears only when there is one.
std::string infoJson(const TableInfo& info) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", info.version);
  std::string out = "{\"table\":" + jsonString(info.path) + ",\"kind\":" + jsonString(info.kind) +
                    ",\"version\":" + jsonString(hex) + ",\"last_update\":" + jsonString(info.lastUpdate) +
                    ",\"records\":" + std::to_string(info.records) + ",\"live\":" + std::to_string(info.live) +
                    ",\"deleted\":" + std::to_string(info.deleted) + ",\"header_length\":" +
                    std::to_string(info.headerLength) + ",\"record_length\":" + std::to_string(info.recordLength) +
                    ",\"code_page\":" + (info.codePage ? std::to_string(info.codePage) : std::string("null")) +
                    ",\"code_page_mark\":" + std::to_string(info.codePageMark) +
                    (info.codePageProblem.empty() ? std::string() : ",\"code_page_problem\":" + jsonString(info.codePageProblem)) +
                    ",\"memo\":";
  if (info.memoPath.empty()) out += "null";
  else
    out += "{\"file\":" + jsonString(info.memoPath) + ",\"kind\":" + jsonString(info.memoKind) +
           ",\"block_size\":" + std::to_string(info.memoBlockSize) + "}";
  out += ",\"index_flag\":" + std::string(info.indexFlag ? "true" : "false") + ",\"fields\":[";
  for (std::size_t i = 0; i < info.fields.size(); ++i) {
    const auto& f = info.fields[i];
    if (i) out += ',';
    // The type is a single char, so it is made into a one-letter string before it is quoted.
    out += "{\"name\":" + jsonString(f.name) + ",\"type\":" + jsonString(std::string(1, f.type)) +
           ",\"width\":" + std::to_string(f.width) + ",\"decimals\":" + std::to_string(f.decimals) + ",\"flags\":[";
    for (std::size_t k = 0; k < f.flags.size(); ++k) out += (k ? "," : "") + jsonString(f.flags[k]);
    out += "]}";
  }
  return out + "]}\n";
}

}  // namespace kuvo::tools
