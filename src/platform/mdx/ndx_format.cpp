// The .ndx header; see ndx_format.h.
#include "platform/mdx/ndx_format.h"

#include <cstring>
#include <stdexcept>

#include "platform/files/errors.h"
#include "platform/files/le.h"

namespace kuvo::table::mdx {

// Encodes and decodes block 0 of an .ndx and works out the entry sizes it records. ndxEntryLength
// feeds ndxMaxKeys, and writeNdxFile stores both results in the header. decodeNdxHeader keeps the
// raw block, and encodeNdxHeader starts from it, so bytes it does not set stay as read. A header
// with root 0 can be encoded but is refused on decoding, so the root must be filled in before the
// final encoding.
std::uint16_t ndxEntryLength(std::uint16_t keyLength) { return static_cast<std::uint16_t>(8 + (keyLength + 3) / 4 * 4); }

// An 8-byte key has 16-byte entries, so a block of 512 bytes holds 504 / 16 = 31 keys.
std::uint16_t ndxMaxKeys(std::uint16_t entryLength) {
  // Room for the count and for one more child pointer after the last entry.
  return static_cast<std::uint16_t>((kNdxBlock - 4 - 4) / entryLength);
}

NdxHeader decodeNdxHeader(const std::uint8_t* b, std::uint64_t fileSize, const std::string& path) {
  NdxHeader h;
  h.raw.assign(reinterpret_cast<const char*>(b), kNdxBlock);
  h.root = le32(b);
  h.blocks = le32(b + 4);
  h.keyLength = le16(b + 12);
  h.maxKeys = le16(b + 14);
  const std::uint16_t type = le16(b + 16);
  h.entryLength = le16(b + 18);
  h.unique = b[23] != 0;
  // Lengths or a type out of range are taken for a foreign file (NotATable); the checks after this
  // one report CorruptFile.
  if (h.keyLength == 0 || h.keyLength > kMaxNdxKey || type > 1 || h.entryLength < h.keyLength + 8 ||
      h.entryLength > kNdxBlock - 8)
    throw NotATable(path + ": not a .ndx index (key length " + std::to_string(h.keyLength) + ", entry length " +
                    std::to_string(h.entryLength) + ")");
  h.numeric = type == 1;
  if (h.numeric && h.keyLength != 8)
    throw CorruptFile(path + ": a numeric .ndx key is 8 bytes, this header says " + std::to_string(h.keyLength));
  if (h.maxKeys == 0 || 4 + static_cast<std::uint32_t>(h.maxKeys) * h.entryLength > kNdxBlock)
    throw CorruptFile(path + ": " + std::to_string(h.maxKeys) + " keys of " + std::to_string(h.entryLength) +
                      " bytes do not fit a block");
  // The division drops an incomplete last block, so a root there is refused. Root 0 would be the
  // header itself.
  const std::uint64_t blocksThere = fileSize / kNdxBlock;
  if (h.root == 0 || h.root >= blocksThere)
    throw CorruptFile(path + ": the root block " + std::to_string(h.root) + " is outside the file's " +
                      std::to_string(blocksThere) + " blocks");
  const char* expr = reinterpret_cast<const char*>(b + 24);
  h.keyExpression.assign(expr, strnlen(expr, kNdxBlock - 24));
  return h;
}

std::string encodeNdxHeader(const NdxHeader& h) {
  // The limit leaves at least one zero byte to end the expression: 487 characters fit the 488
  // bytes after offset 24.
  if (h.keyExpression.size() >= kNdxBlock - 24) throw std::invalid_argument("the key expression does not fit the .ndx header");
  std::string out = h.raw.size() == kNdxBlock ? h.raw : std::string(kNdxBlock, '\0');
  auto* b = reinterpret_cast<std::uint8_t*>(out.data());
  putLe32(b, h.root);
  putLe32(b + 4, h.blocks);
  putLe16(b + 12, h.keyLength);
  putLe16(b + 14, h.maxKeys);
  putLe16(b + 16, h.numeric ? 1 : 0);
  putLe16(b + 18, h.entryLength);
  b[23] = h.unique ? 1 : 0;
  // Zeroing first removes the tail of a longer expression held in raw.
  std::memset(b + 24, 0, kNdxBlock - 24);
  std::memcpy(b + 24, h.keyExpression.data(), h.keyExpression.size());
  return out;
}

}  // namespace kuvo::table::mdx
