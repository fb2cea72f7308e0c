// The table file header and field descriptors, for every member of the
// family (table_kind.h).
//
//   OFFSET SIZE DESCRIPTION
//        0    1 version (table_kind.h)
//        1    3 last update: year (mod 100, or since 1900), month, day
//        4    4 record count (u32, deleted records included)
//        8    2 header length: offset of record 1 (u16)
//       10    2 record length: 1 deletion byte + the field lengths (u16)
//       12   16 reserved; kept exactly as read
//       28    1 flags: bit 0 a production .mdx (dBASE IV) or structural
//               .cdx (FoxPro) index exists
//       29    1 code-page mark
//       30    2 reserved
//       32  32n field descriptors, then 0x0D (and often 0x00; in Visual
//               FoxPro tables a 263-byte backlink area)
//
// Descriptor: name (11, NUL-terminated, bytes after the NUL may be
// garbage), type letter (1), offset within the record in Visual FoxPro (4),
// length (1), decimals (1; for C fields the high byte of the length), and
// in Visual FoxPro: flags (1: 0x01 system, 0x02 nullable, 0x04 binary,
// 0x0C autoincrement), next autoincrement value (4, LE), its step (1).
//
// Record r starts at header length + (r - 1) * record length; byte 0 is
// ' ' (active) or '*' (deleted). A 0x1A byte usually follows the last one.
// Everything but the date and the count is kept byte for byte as read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dbf/table_kind.h"
#include "platform/system/environment.h"
#include "platform/values/field_desc.h"

namespace kuvo::table {

struct DbfHeader {
  static constexpr std::uint64_t kFixedSize = 32;
  static constexpr std::uint64_t kDescriptorSize = 32;

  std::uint8_t version = 0x03;
  TableKind kind;
  std::uint32_t recordCount = 0;
  std::uint16_t headerLength = 0;
  std::uint16_t recordLength = 0;
  std::string rawHeader;       // the 32 bytes as read (reserved bytes kept)
  std::string rawDescriptors;  // everything from offset 32 to the header length
  // The fields a user sees, in order; system fields (the null flags) are
  // left out of this list.
  std::vector<FieldDesc> fields;
  // The null-flags field's place in the record (length 0: none).
  int nullFlagsOffset = 0;
  int nullFlagsLength = 0;
  // Where in the file the descriptor of each autoincrement field keeps its
  // next value (4 bytes) and step (1 byte), by field number.
  struct AutoIncrement {
    int field;
    std::uint64_t at;
  };
  std::vector<AutoIncrement> autoIncrements;
  bool hasMemoFile = false;    // a memo file belongs to it, memo fields or not
  bool readOnlyDialect = false;
  // Byte 28 says an index of another program's kind (a production .mdx or
  // a structural .cdx) belongs to the table: a change here would leave it
  // stale, so the table is only read.
  bool foreignIndex = false;

  std::uint64_t recordOffset(std::uint32_t recno) const {
    return headerLength + static_cast<std::uint64_t>(recno - 1) * recordLength;
  }
  // The extension of the index byte 28 speaks of: ".mdx" for dBASE IV
  // tables, ".cdx" for FoxPro ones, both for the version they share.
  std::string foreignIndexName() const;
};

// Reads and checks the header and descriptors against each other and the
// file size. Throws NotATable, TruncatedFile or CorruptFile naming `path`.
class DbFile;
DbfHeader readDbfHeader(const DbFile& file, const std::string& path);

// The header's date bytes for a given date (year kept as year mod 100).
void stampDate(std::string& rawHeader, int year, int month, int day);
// stampDate with the environment's date of today.
void stampToday(system::Environment& env, std::string& rawHeader);

}  // namespace kuvo::table
