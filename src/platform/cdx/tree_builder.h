// Builds one tag's tree from its entries in the tag's order, in bounded
// memory: one open node per level. As FoxPro lays a tree out, leaves are
// packed full and written one after the other, each interior node holds
// the last entry of each of its children, every level is chained by its
// sibling links, and the one node of the top level is the root.
//
// Nodes are placed where `allocate` says (in the order they are begun) and
// handed to `write` once complete; a node is written only after the offset
// of its right sibling is known.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cdx/cdx_node.h"
#include "platform/cdx/tag_order.h"

namespace kuvo::table::cdx {

class TreeBuilder {
 public:
  using Allocate = std::function<std::uint32_t()>;
  using Write = std::function<void(std::uint32_t offset, const std::string& bytes)>;

  // With `unique`, an entry whose key equals the previous one is left out
  // (the first record keeps the key).
  TreeBuilder(const TagOrder& order, bool unique, Allocate allocate, Write write);

  // Adds the next entry. Throws std::invalid_argument when it is not after
  // the previous one in the tag's order, or its key is not keyLength long.
  void add(std::string_view key, std::uint32_t recno);
  // Writes the open nodes; returns the root's offset. An empty tag gets
  // one empty root leaf.
  std::uint32_t finish();
  std::size_t entries() const { return entries_; }

 private:
  struct Level {
    Node node;
    // A compact leaf's running packing: text bytes and the largest record.
    std::size_t text = 0;
    std::uint32_t maxRecno = 0;
  };
  void push(std::size_t level, Entry entry);
  bool fits(const Level& level, const Entry& entry) const;
  void close(std::size_t level, std::uint32_t right);
  void begin(std::size_t level, std::uint32_t offset, std::uint32_t left, Entry first);

  TagOrder order_;
  KeyShape shape_;
  bool unique_;
  Allocate allocate_;
  Write write_;
  std::vector<Level> levels_;  // 0: the leaves
  std::string lastKey_;
  std::uint32_t lastRecno_ = 0;
  std::size_t entries_ = 0;
};

}  // namespace kuvo::table::cdx
