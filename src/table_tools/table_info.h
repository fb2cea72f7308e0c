// What a table is: its kind, last update, records, lengths, code page,
// memo file, index flag and fields; as lines for a person or one JSON
// object for a program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dbf/table.h"

namespace kuvo::tools {

struct TableInfo {
  std::string path;
  std::uint8_t version = 0;
  std::string kind;
  std::string lastUpdate;  // YYYY-MM-DD as the header states it
  std::uint32_t records = 0, live = 0, deleted = 0;
  std::uint16_t headerLength = 0, recordLength = 0;
  int codePage = 0;        // as stated by the header (0: none)
  std::uint8_t codePageMark = 0;
  // Why the mark is not followed ("unknown code page mark 0x9F, read as
  // 437"); "" when it is.
  std::string codePageProblem;
  std::string missingMemoPath;  // the memo file the table needs and lacks
  std::string memoPath;    // empty: no memo file
  std::string memoKind;    // "dBASE III .dbt", "dBASE IV .dbt", "FoxPro .fpt"
  std::uint32_t memoBlockSize = 0;
  bool indexFlag = false;  // a production .mdx or structural .cdx belongs to it
  std::string indexFlagName;
  struct Field {
    std::string name;
    char type;
    int width, decimals;
    std::vector<std::string> flags;  // "nullable", "binary", "autoincrement", "system"
  };
  std::vector<Field> fields;
};

// Reads the header and counts the deleted records (one pass over them).
TableInfo tableInfo(table::Table& table);
std::string infoText(const TableInfo& info);
std::string infoJson(const TableInfo& info);

}  // namespace kuvo::tools
