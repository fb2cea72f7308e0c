// One node of a dBASE index tree (.ndx or .mdx), as keys and numbers:
// decoded from its block, checked, and encoded anew. A leaf holds n keys
// with their record numbers; an interior node holds n keys and n + 1
// children, child i covering the keys up to key i (key i is at least
// every key below child i and at most every key below child i + 1), the
// last child the keys after key n - 1. Keys carry no record numbers in
// interior nodes, so equal keys may run on across children.
//
// .ndx node (512 bytes):
//   OFFSET SIZE DESCRIPTION
//        0    4 n, the number of keys
//        4  n*L entries of L bytes: child block (0 in leaves), record
//               number (0 in interior nodes), the key, zero padding
//   4+n*L    4 the last child (interior nodes); 0 in a leaf
//
// .mdx node (one block):
//   OFFSET SIZE DESCRIPTION
//        0    4 n
//        4    4 a word no public source explains: kept as read, 0 in
//               nodes we make
//        8  n*L entries: record number (leaf) or child page (interior),
//               the key, zero padding
//   8+n*L    4 the last child (interior nodes); 0 in a leaf
//
// An .ndx node is a leaf when its first entry's child field is 0 (a leaf
// may hold old bytes after its last entry); an .mdx node when the word
// after its last entry is 0, or its entries fill the block to the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kuvo::table::mdx {

// Where a tree's nodes lie and how their entries are laid out.
struct NodeShape {
  bool ndx = true;                  // .ndx: child and record fields; .mdx: one number
  std::uint32_t blockBytes = 512;   // bytes of one node
  std::uint16_t keyLength = 0;
  std::uint16_t entryLength = 0;
  std::uint16_t maxKeys = 0;        // the most keys a node may hold
  std::uint32_t headerBytes() const { return ndx ? 4 : 8; }
  // File offset of node `number` (a block number in an .ndx, a page number in an .mdx).
  std::uint64_t offsetOf(std::uint32_t number) const { return static_cast<std::uint64_t>(number) * (ndx ? 512 : 512); }
};

struct TreeNode {
  bool leaf = true;
  std::vector<std::string> keys;
  std::vector<std::uint32_t> numbers;  // leaf: record numbers (n); interior: children (n + 1)
  std::uint32_t word = 0;              // .mdx word at 4, kept

  std::size_t size() const { return keys.size(); }
  std::uint32_t child(std::size_t i) const { return numbers[i]; }
};

// The node in `bytes` (shape.blockBytes). Throws CorruptFile, naming
// `where`, for a count beyond the tag's most keys, a leaf of interior-node fields
// or the other way round.
TreeNode decodeNode(const std::uint8_t* bytes, const NodeShape& shape, const std::string& where);
// The block's bytes. The node must fit (at most maxKeys keys).
std::string encodeNode(const TreeNode& node, const NodeShape& shape);

}  // namespace kuvo::table::mdx
