// The headers of a dBASE IV .mdx file. Pointers are page numbers (x 512);
// a node takes one block of several pages; integers are little-endian.
//
// File header (bytes 0-543), then the tag table (544-2047):
//   OFFSET SIZE DESCRIPTION
//        0    1 version (we write 2)
//        1    3 creation date, binary YY MM DD (YY: years since 1900)
//        4   16 table name without extension, NUL-padded
//       20    2 pages per block
//       22    2 bytes per block (our reading of the "block size adder";
//               written, but a reader here goes by the pages)
//       24    1 1 when the file is the table's production index
//       25    1 entries the tag table has room for (48)
//       26    1 length of one tag-table entry (32)
//       28    2 tags in use
//       32    4 pages in the file
//       36    4 first free page: 0, we never free a block
//       40    4 blocks available (free): 0
//       44    3 date of the last change, YY MM DD
//      544   32 tag-table entry 1, and so on (47 of them up to 2048):
//                 0  4 page of the tag's header
//                 4 11 tag name, NUL-padded
//                15  1 0x10 when the key is a plain field, else 0
//             16-18  3 threads over the tag names: 0 in files we write
//                20  1 key type 'C', 'N' or 'D'
//
// Tag header (at its page; we give it a whole block):
//   OFFSET SIZE DESCRIPTION
//        0    4 root page
//        4    4 pages in the file when the tag was last changed
//        8    1 flags: 0x08 descending, 0x10 plain field, 0x40 unique
//        9    1 key type 'C', 'N' or 'D'
//       12    2 key length: N 12, D 8, C at most 100
//       14    2 most keys one node holds
//       16    2 1 for date keys, else 0
//       18    2 entry length: 4 + the key length rounded up to 4
//       23    1 unique: 1 on
//       24  220 key expression, NUL-terminated (our choice of place)
//      244  220 FOR expression, NUL-terminated, empty for none (our choice)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kuvo::table::mdx {

constexpr std::uint32_t kPage = 512;
constexpr std::uint32_t kMdxHeaderBytes = 2048;
constexpr std::uint32_t kTagTableStart = 544;
constexpr std::uint32_t kTagEntryLength = 32;
constexpr std::size_t kMaxTags = 47;
constexpr std::uint16_t kMaxMdxKey = 100;
constexpr std::uint32_t kExpressionRoom = 220;

namespace flag {
constexpr std::uint8_t kDescending = 0x08;
constexpr std::uint8_t kField = 0x10;
constexpr std::uint8_t kUnique = 0x40;
}  // namespace flag

struct MdxHeader {
  std::string tableName;
  std::uint16_t pagesPerBlock = 2;
  std::uint32_t blockBytes = 1024;
  bool production = true;
  std::uint16_t tagsInUse = 0;
  std::uint32_t pages = 0;
  std::string raw;  // 2048 bytes as read (the tag table too), or empty
};

struct TagEntry {
  std::uint32_t headerPage = 0;
  std::string name;
  bool field = false;
  char type = 'C';
};

struct TagHeader {
  std::uint32_t root = 0;
  std::uint32_t pages = 0;
  std::uint8_t flags = 0;
  char type = 'C';
  std::uint16_t keyLength = 0;
  std::uint16_t maxKeys = 0;
  std::uint16_t entryLength = 0;
  bool unique = false;
  std::string keyExpression;
  std::string forExpression;
  std::string raw;  // one block as read, or empty

  bool descending() const { return (flags & flag::kDescending) != 0; }
};

std::uint16_t mdxEntryLength(std::uint16_t keyLength);
std::uint16_t mdxMaxKeys(std::uint32_t blockBytes, std::uint16_t entryLength);

// The file header and its tag table (the first `tagsInUse` entries).
// Throw NotATable or CorruptFile naming `path`.
MdxHeader decodeMdxHeader(const std::uint8_t* bytes, std::uint64_t fileSize, const std::string& path);
std::vector<TagEntry> decodeTagTable(const MdxHeader& header, std::uint64_t fileSize, const std::string& path);
TagHeader decodeTagHeader(const std::uint8_t* bytes, const TagEntry& entry, const MdxHeader& header,
                          std::uint64_t fileSize, const std::string& path);

// The 2048 bytes of a file header with `tags` in its table (today's date
// as the change date). Throws std::invalid_argument for too many tags or
// a name that does not fit.
std::string encodeMdxHeader(const MdxHeader& header, const std::vector<TagEntry>& tags);
// One block of a tag header. Throws std::invalid_argument when an
// expression does not fit.
std::string encodeTagHeader(const TagHeader& header, std::uint32_t blockBytes);

}  // namespace kuvo::table::mdx
