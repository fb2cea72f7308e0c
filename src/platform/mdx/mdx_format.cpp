// The .mdx headers and tag table; see mdx_format.h.
#include "platform/mdx/mdx_format.h"

#include <cstring>
#include <ctime>
#include <stdexcept>

#include "platform/files/errors.h"
#include "platform/files/le.h"

namespace kuvo::table::mdx {
namespace {

// Converts the file header, tag table and tag headers of an .mdx between bytes and structs.
// Reading goes in order: decodeMdxHeader keeps the raw 2048 bytes and checks the tag count,
// decodeTagTable walks the entries in those bytes, and decodeTagHeader checks one tag against the
// block size found first. The decoders refuse header and root pages outside the file. The encoders
// start from the raw bytes when they have them and overwrite the fields they know, so the other
// bytes survive a rewrite.
std::string cString(const std::uint8_t* p, std::size_t room) {
  const char* s = reinterpret_cast<const char*>(p);
  return std::string(s, strnlen(s, room));
}

// The date is taken in UTC. The year byte counts from 1900, so 2024 is stored as 124, and tm_mon
// starts at 0, hence the + 1.
void putToday(std::uint8_t* p) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  p[0] = static_cast<std::uint8_t>(tm.tm_year);
  p[1] = static_cast<std::uint8_t>(tm.tm_mon + 1);
  p[2] = static_cast<std::uint8_t>(tm.tm_mday);
}

}  // namespace

// The key is rounded up to a multiple of 4: 10 bytes give 4 + 12 = 16, and so do 12 bytes.
std::uint16_t mdxEntryLength(std::uint16_t keyLength) { return static_cast<std::uint16_t>(4 + (keyLength + 3) / 4 * 4); }

// Blocks of 1024 bytes with 16-byte entries give 1012 / 16 = 63 keys, the remainder being dropped.
// entryLength must not be 0.
std::uint16_t mdxMaxKeys(std::uint32_t blockBytes, std::uint16_t entryLength) {
  // The count and a word, the entries, and one more child pointer.
  return static_cast<std::uint16_t>((blockBytes - 8 - 4) / entryLength);
}

MdxHeader decodeMdxHeader(const std::uint8_t* b, std::uint64_t fileSize, const std::string& path) {
  MdxHeader h;
  h.raw.assign(reinterpret_cast<const char*>(b), kMdxHeaderBytes);
  h.tableName = cString(b + 4, 16);
  h.pagesPerBlock = le16(b + 20);
  h.production = b[24] != 0;
  const std::uint8_t room = b[25];
  const std::uint8_t entryLength = b[26];
  h.tagsInUse = le16(b + 28);
  h.pages = le32(b + 32);
  // Values out of these ranges are taken for another kind of file, hence NotATable; the checks
  // after this one report CorruptFile. Blocks of up to 64 pages are read, though writeMdxFile
  // makes at most 32.
  if (h.pagesPerBlock == 0 || h.pagesPerBlock > 64 || entryLength != kTagEntryLength || room == 0 || room > 48)
    throw NotATable(path + ": not a .mdx index (" + std::to_string(h.pagesPerBlock) + " pages a block, tag entries of " +
                    std::to_string(entryLength) + " bytes)");
  h.blockBytes = h.pagesPerBlock * kPage;  // byte 22 is not trusted: the pages say
  // 47 entries end exactly at 544 + 47 * 32 = 2048, so this limit keeps decodeTagTable inside the
  // raw bytes even when the room byte says 48.
  if (h.tagsInUse > kMaxTags || h.tagsInUse > room)
    throw CorruptFile(path + ": " + std::to_string(h.tagsInUse) + " tags in use, more than the tag table holds");
  if (fileSize < kMdxHeaderBytes) throw CorruptFile(path + ": shorter than its header");
  return h;
}

std::vector<TagEntry> decodeTagTable(const MdxHeader& h, std::uint64_t fileSize, const std::string& path) {
  std::vector<TagEntry> tags;
  const auto* b = reinterpret_cast<const std::uint8_t*>(h.raw.data());
  for (std::size_t i = 0; i < h.tagsInUse; ++i) {
    const std::uint8_t* e = b + kTagTableStart + i * kTagEntryLength;
    TagEntry t;
    t.headerPage = le32(e);
    // The name may fill its 11 bytes without a NUL. Trailing spaces are then cut, so a name of
    // spaces alone counts as empty and is refused below.
    t.name = cString(e + 4, 11);
    while (!t.name.empty() && t.name.back() == ' ') t.name.pop_back();
    t.field = (e[15] & flag::kField) != 0;
    t.type = static_cast<char>(e[20]);
    if (t.name.empty()) throw CorruptFile(path + ": tag " + std::to_string(i + 1) + " of the tag table has no name");
    // The page must lie past the file header, so 4 or higher, and end within the file. The product
    // needs 64 bits, as a large page number times 512 would wrap in 32.
    if (t.headerPage < kMdxHeaderBytes / kPage || (static_cast<std::uint64_t>(t.headerPage) + 1) * kPage > fileSize)
      throw CorruptFile(path + ": the header of tag " + t.name + " (page " + std::to_string(t.headerPage) +
                        ") is outside the file");
    tags.push_back(std::move(t));
  }
  return tags;
}

TagHeader decodeTagHeader(const std::uint8_t* b, const TagEntry& entry, const MdxHeader& header, std::uint64_t fileSize,
                          const std::string& path) {
  TagHeader t;
  // Keeps one page whatever the block size; encodeTagHeader pads it with zeros to a full block.
  t.raw.assign(reinterpret_cast<const char*>(b), kPage);
  t.root = le32(b);
  t.pages = le32(b + 4);
  t.flags = b[8];
  t.type = static_cast<char>(b[9]);
  t.keyLength = le16(b + 12);
  t.maxKeys = le16(b + 14);
  t.entryLength = le16(b + 18);
  // Uniqueness is stored both as a byte and as a flag, and either one is enough.
  t.unique = b[23] != 0 || (t.flags & flag::kUnique) != 0;
  t.keyExpression = cString(b + 24, kExpressionRoom);
  t.forExpression = cString(b + 24 + kExpressionRoom, kExpressionRoom);
  const std::string name = path + ": tag " + entry.name;
  if (t.type != 'C' && t.type != 'N' && t.type != 'D' && t.type != 'F')
    throw CorruptFile(name + " has the key type " + std::to_string(static_cast<unsigned char>(t.type)));
  const bool lengthOk = t.type == 'C'   ? t.keyLength >= 1 && t.keyLength <= kMaxMdxKey
                        : t.type == 'D' ? t.keyLength == 8
                                        : t.keyLength == 12;
  if (!lengthOk) throw CorruptFile(name + " has keys of " + std::to_string(t.keyLength) + " bytes");
  // This lets entries run to the block's last byte, while mdxMaxKeys holds back 4 bytes for a
  // final child pointer: with blocks of 1024 and entries of 8 bytes it gives 126, and 127 still
  // passes here. Without the cast the product would be an int, which 65535 * 65535 overflows.
  if (t.entryLength < t.keyLength + 4 || t.maxKeys == 0 ||
      8 + static_cast<std::uint64_t>(t.maxKeys) * t.entryLength > header.blockBytes)
    throw CorruptFile(name + ": " + std::to_string(t.maxKeys) + " keys of " + std::to_string(t.entryLength) +
                      " bytes do not fit a block");
  if (t.root < kMdxHeaderBytes / kPage || static_cast<std::uint64_t>(t.root) * kPage + header.blockBytes > fileSize)
    throw CorruptFile(name + ": the root page " + std::to_string(t.root) + " is outside the file");
  return t;
}

std::string encodeMdxHeader(const MdxHeader& h, const std::vector<TagEntry>& tags) {
  if (tags.size() > kMaxTags) throw std::invalid_argument("a .mdx holds at most 47 tags");
  std::string out = h.raw.size() == kMdxHeaderBytes ? h.raw : std::string(kMdxHeaderBytes, '\0');
  auto* b = reinterpret_cast<std::uint8_t*>(out.data());
  // A header read from a file keeps its own version and creation date; only one built from nothing
  // gets new ones.
  if (h.raw.empty()) {
    b[0] = 2;
    putToday(b + 1);
  }
  std::memset(b + 4, 0, 16);
  std::memcpy(b + 4, h.tableName.data(), std::min<std::size_t>(h.tableName.size(), 16));
  putLe16(b + 20, h.pagesPerBlock);
  putLe16(b + 22, h.blockBytes);
  b[24] = h.production ? 1 : 0;
  b[25] = 48;
  b[26] = kTagEntryLength;
  putLe16(b + 28, static_cast<std::uint16_t>(tags.size()));
  putLe32(b + 32, h.pages);
  putLe32(b + 36, 0);
  putLe32(b + 40, 0);
  putToday(b + 44);
  // Clears the whole table first, so that neither entries of dropped tags nor entry bytes not set
  // below carry over from raw. The tag count likewise comes from `tags`, not from h.tagsInUse.
  std::memset(b + kTagTableStart, 0, kMdxHeaderBytes - kTagTableStart);
  for (std::size_t i = 0; i < tags.size(); ++i) {
    const TagEntry& t = tags[i];
    if (t.name.empty() || t.name.size() > 10) throw std::invalid_argument("a tag name of 1 to 10 characters: " + t.name);
    std::uint8_t* e = b + kTagTableStart + i * kTagEntryLength;
    putLe32(e, t.headerPage);
    // At most 10 bytes go into the 11-byte field, so a zero byte ends the name.
    std::memcpy(e + 4, t.name.data(), t.name.size());
    e[15] = t.field ? flag::kField : 0;
    e[20] = static_cast<std::uint8_t>(t.type);
  }
  return out;
}

std::string encodeTagHeader(const TagHeader& t, std::uint32_t blockBytes) {
  if (t.keyExpression.size() >= kExpressionRoom || t.forExpression.size() >= kExpressionRoom)
    throw std::invalid_argument("an expression of more than 219 characters does not fit a .mdx tag header");
  std::string out = t.raw.size() >= kPage ? t.raw : std::string(kPage, '\0');
  out.resize(std::max<std::size_t>(out.size(), blockBytes), '\0');
  auto* b = reinterpret_cast<std::uint8_t*>(out.data());
  putLe32(b, t.root);
  putLe32(b + 4, t.pages);
  b[8] = t.flags;
  b[9] = static_cast<std::uint8_t>(t.type);
  putLe16(b + 12, t.keyLength);
  putLe16(b + 14, t.maxKeys);
  putLe16(b + 16, t.type == 'D' ? 1 : 0);
  putLe16(b + 18, t.entryLength);
  b[23] = t.unique ? 1 : 0;
  // Zeroing both areas removes the tail of a longer old expression, and with the size check above
  // it leaves a NUL after even the longest new one.
  std::memset(b + 24, 0, 2 * kExpressionRoom);
  std::memcpy(b + 24, t.keyExpression.data(), t.keyExpression.size());
  std::memcpy(b + 24 + kExpressionRoom, t.forExpression.data(), t.forExpression.size());
  return out;
}

}  // namespace kuvo::table::mdx
