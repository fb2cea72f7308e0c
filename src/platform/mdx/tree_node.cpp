// Decoding and encoding dBASE index nodes; see tree_node.h.
#include "platform/mdx/tree_node.h"

#include <cstring>
#include <stdexcept>

#include "platform/files/errors.h"
#include "platform/files/le.h"

namespace kuvo::table::mdx {

TreeNode decodeNode(const std::uint8_t* b, const NodeShape& shape, const std::string& where) {
  TreeNode node;
  // An .ndx count is 2 bytes followed by 2 of padding in some writers.
  const std::uint32_t n = shape.ndx ? le16(b) : le32(b);
  // The word is only carried along: decoding keeps it in the node so that encodeNode can write the
  // same value back.
  if (!shape.ndx) node.word = le32(b + 4);
  const std::uint32_t first = shape.headerBytes();
  // This check must come before n is used: every later offset, and the room reserved for keys,
  // grows with n, which comes straight from the file.
  if (n > shape.maxKeys)
    throw CorruptFile(where + ": " + std::to_string(n) + " keys, more than a node of the tag holds (" +
                      std::to_string(shape.maxKeys) + ")");
  // The slot just after the last entry. With 4 header bytes, 3 entries of 20 bytes put it at 4 + 3
  // * 20 = 64. When the entries leave no 4 bytes before the block's end, it counts as 0, which
  // makes an .mdx node a leaf.
  const std::uint64_t lastAt = first + static_cast<std::uint64_t>(n) * shape.entryLength;
  const std::uint32_t last = lastAt + 4 <= shape.blockBytes ? le32(b + lastAt) : 0;
  // An .ndx leaf may keep old bytes after its last entry (libxbase64
  // leaves them when it splits): its first child field tells.
  node.leaf = shape.ndx ? le32(b + first) == 0 : last == 0;
  node.keys.reserve(n);
  node.numbers.reserve(n + 1);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint8_t* e = b + first + i * shape.entryLength;
    std::uint32_t number;
    std::size_t keyAt;
    if (shape.ndx) {
      const std::uint32_t child = le32(e), recno = le32(e + 4);
      // A leaf entry must have child 0 and a record number; a branch entry must have a child,
      // while its record field is not checked.
      if (node.leaf ? child != 0 || recno == 0 : child == 0)
        throw CorruptFile(where + ": entry " + std::to_string(i + 1) + " is neither a leaf's nor a branch's");
      number = node.leaf ? recno : child;
      keyAt = 8;
    } else {
      number = le32(e);
      if (number == 0) throw CorruptFile(where + ": entry " + std::to_string(i + 1) + " has no record or child");
      keyAt = 4;
    }
    // The length is given explicitly, so zero bytes inside a key are kept.
    node.keys.emplace_back(reinterpret_cast<const char*>(e + keyAt), shape.keyLength);
    node.numbers.push_back(number);
  }
  if (!node.leaf) {
    if (n == 0) throw CorruptFile(where + ": a branch without keys");
    if (last == 0) throw CorruptFile(where + ": a branch without its last child");
    // Children now number n + 1, which encodeNode relies on when it writes numbers[n].
    node.numbers.push_back(last);
  }
  return node;
}

std::string encodeNode(const TreeNode& node, const NodeShape& shape) {
  if (node.keys.size() > shape.maxKeys) throw std::logic_error("a node of more keys than it may hold");
  // Zero filling does real work: a leaf's slot after its last entry, the padding and the tail of a
  // short key are never written below.
  std::string out(shape.blockBytes, '\0');
  auto* b = reinterpret_cast<std::uint8_t*>(out.data());
  const std::uint32_t n = static_cast<std::uint32_t>(node.keys.size());
  putLe32(b, n);
  if (!shape.ndx) putLe32(b + 4, node.word);
  const std::uint32_t first = shape.headerBytes();
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint8_t* e = b + first + i * shape.entryLength;
    std::size_t keyAt = 4;
    if (shape.ndx) {
      putLe32(e, node.leaf ? 0 : node.numbers[i]);
      putLe32(e + 4, node.leaf ? node.numbers[i] : 0);
      keyAt = 8;
    } else {
      putLe32(e, node.numbers[i]);
    }
    // A key longer than keyLength is cut here, so it cannot run into the next entry.
    std::memcpy(e + keyAt, node.keys[i].data(), std::min<std::size_t>(node.keys[i].size(), shape.keyLength));
  }
  if (!node.leaf) putLe32(b + first + n * shape.entryLength, node.numbers[n]);
  return out;
}

}  // namespace kuvo::table::mdx
