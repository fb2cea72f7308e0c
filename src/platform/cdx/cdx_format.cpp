// Decoding and encoding of the index headers; the layouts are in
// cdx_format.h.
#include "platform/cdx/cdx_format.h"

#include <cstring>
#include <stdexcept>

#include "platform/files/errors.h"
#include "platform/files/le.h"

namespace kuvo::table::cdx {
namespace {

// The NUL-terminated text at `p`, at most `limit` bytes.
std::string cText(const std::uint8_t* p, std::size_t limit) {
  std::size_t n = 0;
  while (n < limit && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// `b` must hold 1024 bytes; decodeHeader() has already checked the options and the key length.
IndexHeader decodeCompact(const std::uint8_t* b, std::uint64_t fileSize, const std::string& path) {
  IndexHeader h;
  h.layout = Layout::kCompact;
  h.root = le32(b);
  h.freeList = le32(b + 4);
  h.counter = le32(b + 8);
  h.keyLength = le16(b + 12);
  h.options = b[14];
  h.signature = b[15];
  const std::uint16_t order = le16(b + 502);
  const std::uint16_t forLength = le16(b + 506);
  const std::uint16_t keyLength = le16(b + 510);
  if (order > 1) throw CorruptFile(path + ": an index header names an order other than ascending or descending");
  h.descending = order == 1;
  // Both lengths count the closing NUL. With the key expression NAME and no FOR clause they are 5
  // and 1, and the FOR text is looked for at 512 + 5 = 517. Bounding the sum keeps both reads
  // inside the header.
  if (keyLength == 0 || keyLength > 512 || forLength > 512 || keyLength + forLength > 512)
    throw CorruptFile(path + ": an index header's expression lengths do not fit its expression area");
  h.keyExpression = cText(b + 512, keyLength);
  h.forExpression = cText(b + 512 + keyLength, forLength);
  if (!nodeOffsetValid(h.root, fileSize))
    throw CorruptFile(path + ": an index header's root lies outside the file or off a node boundary");
  h.raw.assign(reinterpret_cast<const char*>(b), kCompactHeaderSize);
  return h;
}

// No order word is read for this layout, so `descending` stays false. The two expressions have
// fixed places of 220 bytes, so there are no lengths to test.
IndexHeader decodeStandard(const std::uint8_t* b, std::uint64_t fileSize, const std::string& path) {
  IndexHeader h;
  h.layout = Layout::kStandard;
  h.root = le32(b);
  h.freeList = le32(b + 4);
  h.counter = le32(b + 8);
  h.keyLength = le16(b + 12);
  h.options = b[14];
  h.signature = b[15];
  h.keyExpression = cText(b + 16, 220);
  h.forExpression = cText(b + 236, 220);
  if (!nodeOffsetValid(h.root, fileSize))
    throw CorruptFile(path + ": the index header's root lies outside the file or off a node boundary");
  h.raw.assign(reinterpret_cast<const char*>(b), kStandardHeaderSize);
  return h;
}

// `room` counts the NUL, so 220 bytes take a text of at most 219.
void putText(std::uint8_t* p, const std::string& s, std::size_t room, const char* what) {
  if (s.size() + 1 > room) throw std::invalid_argument(std::string("the ") + what + " is too long for an index header");
  std::memcpy(p, s.data(), s.size());
  p[s.size()] = 0;
}

}  // namespace

// The sum is made in 64 bits: 0xFFFFFE00 + 512 would wrap to 0 in 32 bits and pass. kNoNode fails
// too, as it is no multiple of 512.
bool nodeOffsetValid(std::uint32_t offset, std::uint64_t fileSize) {
  return offset != 0 && offset % kNodeSize == 0 && std::uint64_t{offset} + kNodeSize <= fileSize;
}

IndexHeader decodeHeader(const std::uint8_t* bytes, Layout layout, std::uint64_t fileSize, const std::string& path) {
  const std::uint16_t keyLength = le16(bytes + 12);
  const std::uint8_t options = bytes[14];
  if (layout == Layout::kCompact) {
    if ((options & option::kCompact) == 0 || keyLength == 0 || keyLength > kMaxCompoundKey)
      throw NotATable(path + " is not a FoxPro compact or compound index");
    return decodeCompact(bytes, fileSize, path);
  }
  if ((options & (option::kCompact | option::kCompound)) != 0 || keyLength == 0 || keyLength > kMaxIdxKey)
    throw NotATable(path + " is not a FoxPro index");
  return decodeStandard(bytes, fileSize, path);
}

// Starts from the bytes as read and writes the known fields over them; a new header has an empty
// `raw` and starts as zeros.
std::string encodeHeader(const IndexHeader& h) {
  std::string out = h.raw;
  out.resize(h.size(), '\0');
  auto* b = reinterpret_cast<std::uint8_t*>(out.data());
  putLe32(b, h.root);
  putLe32(b + 4, h.freeList);
  putLe32(b + 8, h.counter);
  putLe16(b + 12, h.keyLength);
  b[14] = h.options;
  b[15] = h.signature;
  if (h.layout == Layout::kStandard) {
    // Both expression areas are cleared, 2 x 220 bytes, so that a shorter text leaves no tail of
    // the old one.
    std::memset(b + 16, 0, 440);
    putText(b + 16, h.keyExpression, 220, "key expression");
    putText(b + 236, h.forExpression, 220, "FOR expression");
    return out;
  }
  const std::size_t keyLength = h.keyExpression.size() + 1;
  const std::size_t forLength = h.forExpression.size() + 1;
  // Tested before the texts are put: 512 - keyLength below is unsigned and would wrap to a huge
  // room for a key expression that is too long.
  if (keyLength + forLength > 512) throw std::invalid_argument("the key and FOR expressions are too long for an index header");
  std::memset(b + 512, 0, 512);
  putText(b + 512, h.keyExpression, 512, "key expression");
  putText(b + 512 + keyLength, h.forExpression, 512 - keyLength, "FOR expression");
  putLe16(b + 502, h.descending ? 1 : 0);
  // The total leaves out the lone NUL of an absent FOR expression. NAME alone gives 5 here, 1 at
  // 506 and 5 at 510; with the FOR text A>1 the total is 5 + 4 = 9.
  putLe16(b + 504, static_cast<std::uint32_t>(keyLength + (h.forExpression.empty() ? 0 : forLength)));
  putLe16(b + 506, static_cast<std::uint32_t>(forLength));
  putLe16(b + 510, static_cast<std::uint32_t>(keyLength));
  return out;
}

}  // namespace kuvo::table::cdx
