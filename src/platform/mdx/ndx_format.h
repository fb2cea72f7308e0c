// The header of a dBASE III .ndx file: block 0, 512 bytes, integers
// little-endian. Every pointer of the file is a block number (x 512).
//
//   OFFSET SIZE DESCRIPTION
//        0    4 root block
//        4    4 blocks in the file, the header included (the next block
//               to append)
//        8    4 reserved; kept as read, 0 in new files
//       12    2 key length
//       14    2 most keys one block holds
//       16    2 key type: 0 character, 1 numeric or date (8-byte doubles)
//       18    2 entry length: 8 + the key length rounded up to 4
//       20    2 reserved
//       22    1 reserved
//       23    1 unique: 1 on, 0 off
//       24  488 key expression, NUL-terminated (at most 100 characters)
#pragma once

#include <cstdint>
#include <string>

namespace kuvo::table::mdx {

constexpr std::uint32_t kNdxBlock = 512;
constexpr std::uint16_t kMaxNdxKey = 100;

struct NdxHeader {
  std::uint32_t root = 0;
  std::uint32_t blocks = 0;
  std::uint16_t keyLength = 0;
  std::uint16_t maxKeys = 0;
  bool numeric = false;
  std::uint16_t entryLength = 0;
  bool unique = false;
  std::string keyExpression;
  std::string raw;  // the bytes as read; an encoded header keeps what it does not own
};

// The entry length and the keys per block of a new .ndx with `keyLength`.
std::uint16_t ndxEntryLength(std::uint16_t keyLength);
std::uint16_t ndxMaxKeys(std::uint16_t entryLength);

// Throws NotATable (not an .ndx header) or CorruptFile (a field that
// contradicts another or the file's size); messages name `path`.
NdxHeader decodeNdxHeader(const std::uint8_t* bytes, std::uint64_t fileSize, const std::string& path);
// Throws std::invalid_argument when the expression is too long.
std::string encodeNdxHeader(const NdxHeader& header);

}  // namespace kuvo::table::mdx
