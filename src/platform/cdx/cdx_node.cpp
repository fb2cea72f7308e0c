// Decoding and encoding of index nodes; the layouts are in cdx_node.h.
#include "platform/cdx/cdx_node.h"

#include <algorithm>
#include <cstring>

#include "platform/files/errors.h"
#include "platform/files/le.h"

namespace kuvo::table::cdx {
namespace {

// Turns the 512 bytes of an index node into a list of entries and back, and works out how many
// entries a node can take. Decoding reads the common prefix first, then either expands a packed
// compact leaf key by key or reads fixed-size entries. Encoding runs the other way: it asks the
// fit check first, then takes widths and counts from the same helpers that check used, so size
// estimate and written bytes agree. No state is kept between calls; a packed leaf must be read
// from its first entry on, because keys are rebuilt from their predecessors.
constexpr std::size_t kPrefix = 12;
constexpr std::size_t kEntryArea = 500; // from 12 to 511

// Gives at least 1, even for 0, so no field gets zero width. For 10 it stops at 4, since 10 >> 4
// is 0. The bound of 64 keeps the shift below the width of the type, where it would be undefined.
int bitsFor(std::uint64_t value) {
  int bits = 1;
  while (bits < 64 && (value >> bits) != 0) ++bits;
  return bits;
}

[[noreturn]] void corrupt(const std::string& path, std::uint32_t offset, const std::string& what) {
  throw CorruptFile(path + ": the index node at " + std::to_string(offset) + " " + what);
}

// Binary keys report no padding, so their zero bytes are stored like others. A character key of
// blanks alone counts its whole length.
std::size_t trailingPad(const std::string& key, const KeyShape& shape) {
  if (!shape.character) return 0;
  std::size_t n = 0;
  while (n < key.size() && key[key.size() - 1 - n] == ' ') ++n;
  return n;
}

// The limit lets the caller keep the shared part out of the key's own trailing blanks.
std::size_t sharedPrefix(const std::string& a, const std::string& b, std::size_t limit) {
  std::size_t n = 0;
  while (n < limit && n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

struct Packed {
  std::size_t dup, trail;
};

// Duplicate and trailing counts of each entry, as the leaf stores them.
std::vector<Packed> countsOf(const std::vector<Entry>& entries, const KeyShape& shape) {
  std::vector<Packed> out;
  out.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& key = entries[i].key;
    const std::size_t trail = trailingPad(key, shape);
    // Capping the shared part at keyLength - trail keeps dup + trail within the key length, as a
    // blank must not be counted twice. With length 10, "SMITH" after "SMITHSON" has trail 5 and
    // dup 5, so it stores no text at all. The first entry has nothing to share with.
    const std::size_t dup = i == 0 ? 0 : sharedPrefix(entries[i - 1].key, key, shape.keyLength - trail);
    out.push_back({dup, trail});
  }
  return out;
}

// Rebuilds the keys in order, each from the full key before it, while the packed entries are read
// upward and the text downward from the node's end. The counts come from the file, so they are
// checked before they are used in a subtraction or as a position.
Node decodeCompactLeaf(const std::uint8_t* b, const KeyShape& shape, Node node, std::uint16_t n,
                       const std::string& path) {
  const std::uint32_t recMask = le32(b + 14);
  const std::uint8_t dupMask = b[18], trailMask = b[19];
  const int recBits = b[20], dupBits = b[21], trailBits = b[22], entryBytes = b[23];
  // These bounds let a packed entry fit the 64-bit integer below and keep the shifts under 64.
  if (entryBytes < 1 || entryBytes > 8 || recBits < 1 || recBits > 32 || dupBits > 8 || trailBits > 8 ||
      recBits + dupBits + trailBits > entryBytes * 8)
    corrupt(path, node.offset, "has impossible entry packing widths");
  // Keeps the entry table inside the node, so textEnd - tableEnd starts out at zero or more.
  if (std::size_t{n} * static_cast<std::size_t>(entryBytes) > kLeafArea)
    corrupt(path, node.offset, "holds more entries than fit");
  const std::size_t keyLength = shape.keyLength;
  std::size_t textEnd = 512;  // the previous entry's text starts here
  const std::size_t tableEnd = 24 + std::size_t{n} * static_cast<std::size_t>(entryBytes);
  std::string previous;
  node.entries.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint64_t v = 0;
    for (int k = entryBytes - 1; k >= 0; --k) v = (v << 8) | b[24 + i * static_cast<std::size_t>(entryBytes) + static_cast<std::size_t>(k)];
    const auto recno = static_cast<std::uint32_t>(v & recMask);
    const std::size_t dup = static_cast<std::size_t>((v >> recBits) & dupMask);
    const std::size_t trail = static_cast<std::size_t>((v >> (recBits + dupBits)) & trailMask);
    // A larger sum would make the unsigned subtraction below wrap. The first entry has no earlier
    // key to copy from.
    if (dup + trail > keyLength || (i == 0 && dup != 0))
      corrupt(path, node.offset, "has an entry whose counts exceed its key length");
    const std::size_t stored = keyLength - dup - trail;
    // Tested before textEnd moves, so textEnd never drops below tableEnd and this difference
    // cannot wrap.
    if (stored > textEnd - tableEnd) corrupt(path, node.offset, "has key text overlapping its entries");
    textEnd -= stored;
    std::string key = previous.substr(0, dup);
    key.append(reinterpret_cast<const char*>(b + textEnd), stored);
    key.append(trail, shape.pad());
    node.entries.push_back({key, recno, 0});
    // The expanded key is kept, pad included, since the next entry's dup counts bytes of the whole
    // key.
    previous = std::move(key);
  }
  return node;
}

}  // namespace

// Must count just as countsOf does, or a caller adding up entries one at a time would reach
// another total than packingOf.
std::size_t storedBytes(const std::string* previous, const std::string& key, const KeyShape& shape) {
  const std::size_t trail = trailingPad(key, shape);
  const std::size_t dup = previous ? sharedPrefix(*previous, key, shape.keyLength - trail) : 0;
  return shape.keyLength - dup - trail;
}

// Adding 7 before dividing rounds up to whole bytes. Key length 10 needs 4 bits for each of the
// two counts; with a largest record number of 1000 (10 bits) that is 18 bits, so 3 bytes.
int entryBytesFor(std::uint32_t maxRecno, const KeyShape& shape) {
  return (bitsFor(maxRecno) + 2 * bitsFor(shape.keyLength) + 7) / 8;
}

std::string leafPackingProblem(const std::uint8_t* b, const KeyShape& shape) {
  const std::uint16_t n = le16(b + 2);
  const int recBits = b[20], dupBits = b[21], trailBits = b[22], entryBytes = b[23];
  const std::uint64_t recMask = recBits >= 32 ? 0xFFFFFFFFull : (1ull << recBits) - 1;
  if (le32(b + 14) != recMask || b[18] != (1u << dupBits) - 1u || b[19] != (1u << trailBits) - 1u)
    return "masks other than 2^bits - 1";
  // A count can be as large as the whole key length, for a repeated or an all-blank key, so both
  // fields must be able to hold that number.
  if ((1u << dupBits) - 1u < shape.keyLength || (1u << trailBits) - 1u < shape.keyLength)
    return "duplicate or trailing counts too narrow for the key length";
  std::size_t text = 0;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint64_t v = 0;
    for (int k = entryBytes - 1; k >= 0; --k)
      v = (v << 8) | b[24 + i * static_cast<std::size_t>(entryBytes) + static_cast<std::size_t>(k)];
    const std::size_t dup = static_cast<std::size_t>((v >> recBits) & b[18]);
    const std::size_t trail = static_cast<std::size_t>((v >> (recBits + dupBits)) & b[19]);
    text += shape.keyLength - dup - trail;
  }
  const std::size_t used = std::size_t{n} * static_cast<std::size_t>(entryBytes) + text;
  // Three entries of 3 bytes with 20 bytes of text use 29, so the word must be 459.
  if (le16(b + 12) != kLeafArea - used)
    return "a free-bytes word of " + std::to_string(le16(b + 12)) + " where its entries leave " +
           std::to_string(kLeafArea - used);
  return {};
}

// The division drops the remainder, so a partial entry never counts. Key length 10 gives 27
// entries of 18 bytes in the compact layout and 35 of 14 in the standard one.
std::size_t interiorCapacity(const KeyShape& shape) {
  const std::size_t entry = shape.keyLength + (shape.layout == Layout::kCompact ? 8u : 4u);
  return kEntryArea / entry;
}

LeafPacking packingOf(const std::vector<Entry>& entries, const KeyShape& shape) {
  LeafPacking p;
  std::uint32_t maxRecno = 0;
  const std::vector<Packed> counts = countsOf(entries, shape);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    maxRecno = std::max(maxRecno, entries[i].recno);
    p.textBytes += shape.keyLength - counts[i].dup - counts[i].trail;
  }
  p.dupBits = p.trailBits = bitsFor(shape.keyLength);
  p.entryBytes = entryBytesFor(maxRecno, shape);
  // The record number takes the bits left over by rounding up to whole bytes, but not more than
  // its 32. Key length 4 with a 27-bit record number gives 5 bytes and 34 spare bits, cut to 32.
  p.recordBits = std::min(32, p.entryBytes * 8 - p.dupBits - p.trailBits);
  p.entries = entries.size();
  return p;
}

// Only compact leaves depend on the contents of their keys; a standard leaf has fixed-size entries
// and is counted like an interior node.
bool entriesFit(const std::vector<Entry>& entries, bool leaf, const KeyShape& shape) {
  if (leaf && shape.layout == Layout::kCompact) return packingOf(entries, shape).used() <= kLeafArea;
  return entries.size() <= interiorCapacity(shape);
}

Node decodeNode(const std::uint8_t* b, const KeyShape& shape, std::uint32_t offset, std::uint64_t fileSize,
                const std::string& path) {
  Node node;
  node.offset = offset;
  node.attributes = le16(b);
  const std::uint16_t n = le16(b + 2);
  node.left = le32(b + 4);
  node.right = le32(b + 8);
  if (node.attributes > 7) corrupt(path, offset, "has unknown attributes");
  for (std::uint32_t link : {node.left, node.right})
    if (link != kNoNode && !nodeOffsetValid(link, fileSize)) corrupt(path, offset, "names a sibling outside the file");
  if (node.leaf() && shape.layout == Layout::kCompact) return decodeCompactLeaf(b, shape, std::move(node), n, path);

  const bool compact = shape.layout == Layout::kCompact;
  const std::size_t entrySize = shape.keyLength + (compact ? 8u : 4u);
  // Checked before the loop, so that no entry is read past the node's end.
  if (n > interiorCapacity(shape)) corrupt(path, offset, "holds more entries than fit");
  node.entries.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* e = b + kPrefix + i * entrySize;
    Entry entry;
    entry.key.assign(reinterpret_cast<const char*>(e), shape.keyLength);
    // The numbers after a key are big-endian, unlike those of the node prefix.
    const std::uint32_t first = be32(e + shape.keyLength);
    if (compact) {
      entry.recno = first;
      entry.child = be32(e + shape.keyLength + 4);
    } else if (node.leaf()) {
      entry.recno = first;
    } else {
      entry.child = first;
    }
    // A leaf that gets here is a standard one, whose child stays 0 and must not be tested as an
    // offset.
    if (!node.leaf() && !nodeOffsetValid(entry.child, fileSize)) corrupt(path, offset, "names a child outside the file");
    node.entries.push_back(std::move(entry));
  }
  return node;
}

std::optional<std::string> encodeNode(const Node& node, const KeyShape& shape) {
  // Refusing here, before anything is laid out, also keeps the free-bytes subtraction below from
  // wrapping.
  if (!entriesFit(node.entries, node.leaf(), shape)) return std::nullopt;
  // Zero-filled, so the gap between entries and text has fixed contents.
  std::string out(kNodeSize, '\0');
  auto* b = reinterpret_cast<std::uint8_t*>(out.data());
  putLe16(b, node.attributes);
  putLe16(b + 2, static_cast<std::uint32_t>(node.entries.size()));
  putLe32(b + 4, node.left);
  putLe32(b + 8, node.right);
  if (node.leaf() && shape.layout == Layout::kCompact) {
    const LeafPacking p = packingOf(node.entries, shape);
    const std::vector<Packed> counts = countsOf(node.entries, shape);
    putLe16(b + 12, static_cast<std::uint32_t>(kLeafArea - p.used()));
    // Shifting a 32-bit 1 by 32 is undefined, so the full mask is written out.
    putLe32(b + 14, p.recordBits >= 32 ? 0xFFFFFFFFu : (1u << p.recordBits) - 1u);
    b[18] = static_cast<std::uint8_t>((1u << p.dupBits) - 1u);
    b[19] = static_cast<std::uint8_t>((1u << p.trailBits) - 1u);
    b[20] = static_cast<std::uint8_t>(p.recordBits);
    b[21] = static_cast<std::uint8_t>(p.dupBits);
    b[22] = static_cast<std::uint8_t>(p.trailBits);
    b[23] = static_cast<std::uint8_t>(p.entryBytes);
    std::size_t textEnd = 512;
    for (std::size_t i = 0; i < node.entries.size(); ++i) {
      const Entry& e = node.entries[i];
      // Widened to 64 bits before shifting, as the counts may land above bit 31. With R = 8 and D
      // = 4, record 7 with dup 5 and trail 3 becomes 0x3507, stored as the bytes 07 35.
      const std::uint64_t v = std::uint64_t{e.recno} | (std::uint64_t{counts[i].dup} << p.recordBits) |
                              (std::uint64_t{counts[i].trail} << (p.recordBits + p.dupBits));
      for (int k = 0; k < p.entryBytes; ++k)
        b[24 + i * static_cast<std::size_t>(p.entryBytes) + static_cast<std::size_t>(k)] =
            static_cast<std::uint8_t>(v >> (8 * k));
      const std::size_t stored = shape.keyLength - counts[i].dup - counts[i].trail;
      // With key length 10, "ADAMS" stores 5 bytes at 507 to 511; "ADAMSON" after it shares 5,
      // trims 3 and stores "ON" at 505 and 506.
      textEnd -= stored;
      std::memcpy(b + textEnd, e.key.data() + counts[i].dup, stored);
    }
    return out;
  }
  const bool compact = shape.layout == Layout::kCompact;
  const std::size_t entrySize = shape.keyLength + (compact ? 8u : 4u);
  for (std::size_t i = 0; i < node.entries.size(); ++i) {
    const Entry& e = node.entries[i];
    std::uint8_t* p = b + kPrefix + i * entrySize;
    // The smaller length stops the copy from reading past a short key or writing over the numbers
    // behind a long one.
    std::memcpy(p, e.key.data(), std::min<std::size_t>(e.key.size(), shape.keyLength));
    if (compact) {
      putBe32(p + shape.keyLength, e.recno);
      putBe32(p + shape.keyLength + 4, e.child);
    } else {
      putBe32(p + shape.keyLength, node.leaf() ? e.recno : e.child);
    }
  }
  return out;
}

}  // namespace kuvo::table::cdx
