// The headers of FoxPro's index files: the compound .cdx, the compact .idx
// (one tag of the same layout) and the standard .idx. Every pointer is a
// byte offset; integers of the headers are little-endian.
//
// Compact header (1024 bytes; the .cdx file header at offset 0, every .cdx
// tag header, and the compact .idx header):
//   OFFSET SIZE DESCRIPTION
//        0    4 root node offset
//        4    4 free-node list head; 0 when empty (all real files), -1
//               read as empty too
//        8    4 change counter: bumped by every change we make (0 in the
//               real files, which were built once)
//       12    2 key length (10 in the tag directory)
//       14    1 options: 0x01 unique, 0x04 candidate, 0x08 FOR clause,
//               0x20 compact, 0x40 compound header, 0x80 structural
//       15    1 signature (1 in every real file)
//       16  486 zero in file headers; in tag headers Visual FoxPro keeps
//               figures of its own there (key counts) that no reader
//               needs: kept as they are by changes, zero in new tags
//      502    2 order: 0 ascending, 1 descending
//      504    2 total expression length: the key expression's length
//               with its NUL, plus the FOR expression's when there is one
//      506    2 FOR expression length with its NUL (1 when there is none)
//      508    2 reserved
//      510    2 key expression length with its NUL
//      512  512 expression pool: the key expression, NUL, then the FOR
//               expression, NUL
//
// Standard .idx header (512 bytes):
//   OFFSET SIZE DESCRIPTION
//        0    4 root node offset
//        4    4 free-node list head, -1 (or 0) when empty
//        8    4 end of file
//       12    2 key length
//       14    1 options: 0x01 unique, 0x08 FOR clause
//       15    1 signature (we write 0)
//       16  220 key expression, NUL-terminated
//      236  220 FOR expression, NUL-terminated
//      456   56 unused
//
// Confirmed by the real files (four Visual FoxPro .cdx files): the header
// fields above at their offsets, 0 as the empty free list, the pool
// lengths (504 = 510 when there is no FOR clause), the option bits 0xE0 of
// the file header and 0x60 of tags, 0x04 on exactly the tags whose keys
// are each table's own identifiers (a candidate or primary key), the tag
// directory's entries holding each tag header's offset, tag headers and
// nodes at multiples of 512. Left by another program in one real file: a
// tag header and its nodes that the directory no longer names; such
// orphans are normal and harmless.
// Our choice where no real file shows it: the total length with a FOR
// clause, the standard header's signature, and the change counter (the
// real files all hold 0).
#pragma once

#include <cstdint>
#include <string>

namespace kuvo::table::cdx {

constexpr std::uint32_t kNodeSize = 512;
constexpr std::uint32_t kCompactHeaderSize = 1024;
constexpr std::uint32_t kStandardHeaderSize = 512;
constexpr std::uint32_t kNoNode = 0xFFFFFFFFu;
// The longest keys FoxPro makes: .cdx tags, .idx files (either layout).
// A reader takes compact keys up to the .cdx limit in .idx files too.
constexpr std::uint16_t kMaxCompoundKey = 240;
constexpr std::uint16_t kMaxIdxKey = 100;
constexpr std::uint16_t kDirectoryKeyLength = 10;

enum class Layout { kCompact, kStandard };

namespace option {
constexpr std::uint8_t kUnique = 0x01;
constexpr std::uint8_t kCandidate = 0x04;
constexpr std::uint8_t kForClause = 0x08;
constexpr std::uint8_t kCompact = 0x20;
constexpr std::uint8_t kCompound = 0x40;
constexpr std::uint8_t kStructural = 0x80;
}  // namespace option

struct IndexHeader {
  Layout layout = Layout::kCompact;
  std::uint32_t root = 0;
  std::uint32_t freeList = 0;
  std::uint32_t counter = 0;  // the compact header's counter; the standard one's end of file
  std::uint16_t keyLength = 0;
  std::uint8_t options = option::kCompact;
  std::uint8_t signature = 1;
  bool descending = false;
  std::string keyExpression;
  std::string forExpression;
  // The bytes as read (or empty for a new header): an encoded header keeps
  // every byte it does not own.
  std::string raw;

  std::uint32_t size() const { return layout == Layout::kCompact ? kCompactHeaderSize : kStandardHeaderSize; }
  bool unique() const { return (options & option::kUnique) != 0; }
  bool candidate() const { return (options & option::kCandidate) != 0; }
  bool compound() const { return (options & option::kCompound) != 0; }
  bool hasFreeNodes() const { return freeList != 0 && freeList != kNoNode; }
};

// The header in `bytes` (size() bytes of `layout`). Throws NotATable when
// the bytes cannot be such a header, CorruptFile when a length or pointer
// contradicts itself or the file size; messages name `path`.
IndexHeader decodeHeader(const std::uint8_t* bytes, Layout layout, std::uint64_t fileSize, const std::string& path);

// The header's bytes. Throws std::invalid_argument when an expression does
// not fit its pool.
std::string encodeHeader(const IndexHeader& header);

// True when `offset` may hold a node (or a tag header) of a file of
// `fileSize` bytes: a non-zero multiple of 512 with 512 bytes inside.
bool nodeOffsetValid(std::uint32_t offset, std::uint64_t fileSize);

}  // namespace kuvo::table::cdx
