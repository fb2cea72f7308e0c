// The level-by-level tree build; see tree_builder.h.
#include "platform/cdx/tree_builder.h"

#include <algorithm>
#include <stdexcept>

namespace kuvo::table::cdx {

TreeBuilder::TreeBuilder(const TagOrder& order, bool unique, Allocate allocate, Write write)
    : order_(order), shape_(order.shape()), unique_(unique), allocate_(std::move(allocate)), write_(std::move(write)) {}

// The order test comes before the duplicate test, so repeating the same key and record number
// throws even when unique_ is set.
void TreeBuilder::add(std::string_view key, std::uint32_t recno) {
  if (key.size() != shape_.keyLength) throw std::invalid_argument("an index key of the wrong length");
  if (entries_ > 0 || !levels_.empty()) {
    const int c = order_.compare(key, recno, lastKey_, lastRecno_);
    if (c <= 0) throw std::invalid_argument("index entries out of order");
    // Returning before lastKey_ and lastRecno_ move keeps them at the entry that was kept: after
    // (K, 5), an entry (K, 9) is dropped and the next one is still compared with (K, 5).
    if (unique_ && order_.compareKeys(key, lastKey_) == 0) return;
  }
  lastKey_.assign(key);
  lastRecno_ = recno;
  push(0, Entry{std::string(key), recno, 0});
  ++entries_;
}

bool TreeBuilder::fits(const Level& level, const Entry& entry) const {
  const Node& node = level.node;
  if (!node.leaf() || shape_.layout == Layout::kStandard) return node.entries.size() < interiorCapacity(shape_);
  const std::string* previous = node.entries.empty() ? nullptr : &node.entries.back().key;
  const std::size_t text = level.text + storedBytes(previous, entry.key, shape_);
  // One width serves the whole leaf, set by its largest record number, so a larger one also widens
  // the entries already in: going from 3 to 4 bytes with 100 entries held would cost them 100
  // bytes more.
  const auto bytes = static_cast<std::size_t>(entryBytesFor(std::max(level.maxRecno, entry.recno), shape_));
  return (node.entries.size() + 1) * bytes + text <= kLeafArea;
}

void TreeBuilder::begin(std::size_t level, std::uint32_t offset, std::uint32_t left, Entry first) {
  Level& l = levels_[level];
  l.node = Node{};
  l.node.offset = offset;
  l.node.attributes = level == 0 ? attribute::kLeaf : 0;
  l.node.left = left;
  // A node's first key is measured without a previous key, so the count starts afresh here.
  l.text = storedBytes(nullptr, first.key, shape_);
  l.maxRecno = first.recno;
  l.node.entries.push_back(std::move(first));
}

void TreeBuilder::push(std::size_t level, Entry entry) {
  if (level == levels_.size()) {
    levels_.emplace_back();
    begin(level, allocate_(), kNoNode, std::move(entry));
    return;
  }
  Level& l = levels_[level];
  if (fits(l, entry)) {
    const std::string* previous = l.node.entries.empty() ? nullptr : &l.node.entries.back().key;
    l.text += storedBytes(previous, entry.key, shape_);
    l.maxRecno = std::max(l.maxRecno, entry.recno);
    l.node.entries.push_back(std::move(entry));
    return;
  }
  // Allocated before the close, because the closed node is written with this offset as its right
  // link. The close can add a level and so move the storage of levels_, leaving l dangling; from
  // here on the level is reached by its index.
  const std::uint32_t next = allocate_();
  const std::uint32_t closed = levels_[level].node.offset;
  close(level, next);
  begin(level, next, closed, std::move(entry));
}

// Writes the open node of `level` with `right` as its right sibling and
// hands its last entry to the level above.
void TreeBuilder::close(std::size_t level, std::uint32_t right) {
  Node& node = levels_[level].node;
  node.right = right;
  const Entry& last = node.entries.back();
  Entry separator{last.key, last.recno, node.offset};
  const auto bytes = encodeNode(node, shape_);
  if (!bytes) throw std::logic_error("an index node built over its capacity");
  write_(node.offset, *bytes);
  push(level + 1, std::move(separator));
}

std::uint32_t TreeBuilder::finish() {
  if (levels_.empty()) {
    Node root;
    root.offset = allocate_();
    root.attributes = attribute::kLeaf | attribute::kRoot;
    write_(root.offset, *encodeNode(root, shape_));
    return root.offset;
  }
  // Levels close from the leaves up, since each hands its last entry to the one above. That can
  // overflow the upper node and add a new top, so the size is read again on each pass: with two
  // levels and a full upper node, closing the leaf makes a third.
  for (std::size_t level = 0;; ++level) {
    if (level + 1 == levels_.size()) {
      // The top level: its one node (never closed, so without a left
      // sibling) is the root.
      Node& root = levels_[level].node;
      root.attributes = static_cast<std::uint16_t>(root.attributes | attribute::kRoot);
      root.right = kNoNode;
      const auto bytes = encodeNode(root, shape_);
      if (!bytes) throw std::logic_error("an index node built over its capacity");
      write_(root.offset, *bytes);
      return root.offset;
    }
    close(level, kNoNode);
  }
}

}  // namespace kuvo::table::cdx
