// The table file header and field descriptors.
//
//   OFFSET SIZE DESCRIPTION
//        0    1 version: 0x03 plain, 0x83 with a .dbt memo file
//        1    3 last update: year (mod 100, or since 1900), month, day
//        4    4 record count (u32, deleted records included)
//        8    2 header length: offset of record 1 (u16)
//       10    2 record length: 1 deletion byte + the field lengths (u16)
//       12   20 reserved; kept exactly as read
//       32  32n field descriptors, then 0x0D (and often 0x00)
//
// Descriptor: name (11, NUL-terminated, bytes after the NUL may be
// garbage), type letter (1), reserved (4), length (1), decimals (1; for C
// fields the high byte of the length), reserved (14).
//
// Record r starts at header length + (r - 1) * record length; byte 0 is
// ' ' (active) or '*' (deleted). A 0x1A byte usually follows the last one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/system/environment.h"
#include "platform/values/field_desc.h"

namespace kuvo::table {

struct DbfHeader {
  static constexpr std::uint64_t kFixedSize = 32;
  static constexpr std::uint64_t kDescriptorSize = 32;

  std::uint8_t version = 0x03;
  std::uint32_t recordCount = 0;
  std::uint16_t headerLength = 0;
  std::uint16_t recordLength = 0;
  std::string rawHeader;       // the 32 bytes as read (reserved bytes kept)
  std::string rawDescriptors;  // everything from offset 32 to the header length
  std::vector<FieldDesc> fields;
  bool hasMemoFile = false;    // a dBASE III memo file belongs to it
  bool readOnlyDialect = false;

  std::uint64_t recordOffset(std::uint32_t recno) const {
    return headerLength + static_cast<std::uint64_t>(recno - 1) * recordLength;
  }
};

// Reads and checks the header and descriptors against each other and the
// file size. Throws NotATable, TruncatedFile or CorruptFile naming `path`.
class DbFile;
DbfHeader readDbfHeader(const DbFile& file, const std::string& path);

// The code page a table's language-driver byte (header byte 29) names:
// 437, 850, 1252 and the others of this file family; 0 when the byte is 0
// (no code page stated) or unknown.
int codePageOfLanguageDriver(std::uint8_t languageDriver);

// The header's date bytes for a given date (year kept as year mod 100).
void stampDate(std::string& rawHeader, int year, int month, int day);
// stampDate with the environment's date of today.
void stampToday(system::Environment& env, std::string& rawHeader);

}  // namespace kuvo::table
