// One 512-byte node of a FoxPro index tree, in either layout, as a list of
// entries: decoded from its bytes (checked) and encoded anew. Every entry
// of the tree lives in a leaf; an interior node holds, for each child, the
// last entry of that child's subtree and the child's offset.
//
// Node prefix (both layouts; integers little-endian):
//   OFFSET SIZE DESCRIPTION
//        0    2 attributes: 0 interior, +1 root, +2 leaf; Visual FoxPro
//               also sets 4 on the root leaves of tags (7), not on the
//               directory's (3): its meaning is unknown, so it is kept
//               where read and not set in new nodes
//        2    2 number of entries n
//        4    4 left sibling offset, -1 none
//        8    4 right sibling offset, -1 none
//
// Compact interior node, from 12: n entries of keyLength + 8 bytes: the
// key, the record number (4, big-endian), the child offset (4, big-endian).
// Standard node, from 12: n entries of keyLength + 4 bytes: the key, then
// (big-endian) the record number in a leaf or the child offset otherwise.
//
// Compact leaf:
//   OFFSET SIZE DESCRIPTION
//       12    2 free bytes: 488 - n*B - the key text's length
//       14    4 record-number mask (2^R - 1)
//       18    1 duplicate-count mask (2^D - 1)
//       19    1 trailing-count mask (2^T - 1)
//       20    1 R, bits of the record number
//       21    1 D, bits of the duplicate count
//       22    1 T, bits of the trailing count
//       23    1 B, bytes of one packed entry
//       24  n*B packed entries: read as a B-byte little-endian integer v,
//               recno = v & recmask, dup = (v >> R) & dupmask,
//               trail = (v >> (R + D)) & trailmask
//        .    . free bytes
//  ..511      . key text, growing backwards: entry 0's stored bytes end at
//               511, entry 1's right before them, and so on
// An entry's key is the first dup bytes of the previous entry's key, its
// stored keyLength - dup - trail bytes, then trail pad bytes: blanks in a
// character tag, zero bytes in a tag of binary keys.
//
// Confirmed by the real files: the bit order (record number in the low
// bits, then the duplicate count, then the trailing count), the masks and
// widths Visual FoxPro picks (D = T = the bits of the key length, R the
// bits of the largest record number, widened to fill B whole bytes), the
// first entry's dup of 0, the free-bytes word, trimmed blanks of character
// keys, interior entries of key + record + child. Our choice: binary keys
// are written untrimmed (any reader rebuilds them whatever pad it assumes)
// and read with zero bytes as their pad.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/cdx/cdx_format.h"

namespace kuvo::table::cdx {

namespace attribute {
constexpr std::uint16_t kRoot = 1;
constexpr std::uint16_t kLeaf = 2;
}  // namespace attribute

// How a tag's keys sit in its nodes.
struct KeyShape {
  Layout layout = Layout::kCompact;
  std::uint16_t keyLength = 0;
  bool character = true;  // blanks are the pad of a character key

  char pad() const { return character ? ' ' : '\0'; }
};

struct Entry {
  std::string key;
  std::uint32_t recno = 0;  // 0 in a standard interior node
  std::uint32_t child = 0;  // interior nodes only
};

struct Node {
  std::uint32_t offset = 0;
  std::uint16_t attributes = attribute::kLeaf;
  std::uint32_t left = kNoNode;
  std::uint32_t right = kNoNode;
  std::vector<Entry> entries;

  bool leaf() const { return (attributes & attribute::kLeaf) != 0; }
  bool root() const { return (attributes & attribute::kRoot) != 0; }
};

// The node in the 512 bytes at `bytes`, read from `offset` of `path`.
// Throws CorruptFile when it contradicts itself (counts, masks, packed
// lengths, a pointer off a node boundary or outside `fileSize` bytes).
Node decodeNode(const std::uint8_t* bytes, const KeyShape& shape, std::uint32_t offset, std::uint64_t fileSize,
                const std::string& path);

// The node's 512 bytes; nullopt when its entries do not fit one node.
// REQUIRES: every key is keyLength bytes long.
std::optional<std::string> encodeNode(const Node& node, const KeyShape& shape);

// True when `entries` fit one node of the given kind.
bool entriesFit(const std::vector<Entry>& entries, bool leaf, const KeyShape& shape);

// The packing a compact leaf of these entries gets (exposed for tests
// and the verifier).
struct LeafPacking {
  int recordBits = 0, dupBits = 0, trailBits = 0, entryBytes = 0;
  std::size_t entries = 0;
  std::size_t textBytes = 0;  // the stored key text
  std::size_t used() const { return entries * static_cast<std::size_t>(entryBytes) + textBytes; }
};
LeafPacking packingOf(const std::vector<Entry>& entries, const KeyShape& shape);

// What one more entry costs a compact leaf: the key bytes it stores after
// `previous` (null for the node's first), and the bytes of each packed
// entry of a leaf whose largest record number is `maxRecno`.
std::size_t storedBytes(const std::string* previous, const std::string& key, const KeyShape& shape);
int entryBytesFor(std::uint32_t maxRecno, const KeyShape& shape);
constexpr std::size_t kLeafArea = 488;  // from byte 24 to the node's end

// What is wrong with the packing of the compact leaf in `bytes` (already
// decoded once, so its counts fit): masks other than 2^bits - 1, or a
// free-bytes word other than what its entries leave. Empty when sound.
std::string leafPackingProblem(const std::uint8_t* bytes, const KeyShape& shape);

// Entries of a compact interior or standard node, per 500 bytes.
std::size_t interiorCapacity(const KeyShape& shape);

}  // namespace kuvo::table::cdx
