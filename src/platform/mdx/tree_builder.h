// Builds one tag's tree from its entries in the tag's order, in bounded
// memory: two nodes per level. Leaves are packed full and written one
// after the other; each interior node holds, for every child but its last,
// the child's last key; the one node of the top level is the root. The
// last two nodes of a level are balanced at the end so that no interior
// node is left with a single child.
//
// Nodes are numbered by `allocate` when written, so they are written in
// increasing order, and handed to `write` complete.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mdx/tag_order.h"
#include "platform/mdx/tree_node.h"

namespace kuvo::table::mdx {

class TreeBuilder {
 public:
  using Allocate = std::function<std::uint32_t()>;
  using Write = std::function<void(std::uint32_t number, const std::string& bytes)>;

  // With `unique`, an entry whose key equals the previous one is left out
  // (the first record keeps the key).
  TreeBuilder(const NodeShape& shape, const TagOrder& order, bool unique, Allocate allocate, Write write);

  // Adds the next entry. Throws std::invalid_argument when it is not after
  // the previous one in the tag's order or its key is not keyLength long.
  void add(std::string_view key, std::uint32_t recno);
  // Writes the open nodes; returns the root's number. An empty tag gets
  // one empty root leaf.
  std::uint32_t finish();
  std::uint64_t entries() const { return entries_; }

 private:
  struct Level {
    TreeNode open;
    std::string openLast;               // the open node's last key (interior: its last child's)
    std::optional<TreeNode> closed;     // full, not yet written
    std::string closedLast;
  };
  void push(std::size_t level, const std::string& key, std::uint32_t number);
  bool full(const TreeNode& node) const;
  void writeClosed(std::size_t level);

  NodeShape shape_;
  TagOrder order_;
  bool unique_;
  Allocate allocate_;
  Write write_;
  std::vector<Level> levels_;
  std::string lastKey_;
  std::uint32_t lastRecno_ = 0;
  std::uint64_t entries_ = 0;
};

}  // namespace kuvo::table::mdx
