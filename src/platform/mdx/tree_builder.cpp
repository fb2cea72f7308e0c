// The bottom-up build of one tag's tree; see tree_builder.h.
#include "platform/mdx/tree_builder.h"

#include <stdexcept>

namespace kuvo::table::mdx {

TreeBuilder::TreeBuilder(const NodeShape& shape, const TagOrder& order, bool unique, Allocate allocate, Write write)
    : shape_(shape), order_(order), unique_(unique), allocate_(std::move(allocate)), write_(std::move(write)) {}

bool TreeBuilder::full(const TreeNode& node) const {
  // An interior node holds maxKeys keys and one child more.
  return node.leaf ? node.keys.size() >= shape_.maxKeys : node.numbers.size() >= shape_.maxKeys + 1u;
}

void TreeBuilder::add(std::string_view key, std::uint32_t recno) {
  if (key.size() != shape_.keyLength) throw std::invalid_argument("an index key of the wrong length");
  if (recno == 0) throw std::invalid_argument("record number 0 in an index");
  if (entries_ > 0) {
    const int c = order_.compare(key, recno, lastKey_, lastRecno_);
    if (c <= 0) throw std::invalid_argument("index entries out of order at record " + std::to_string(recno));
    if (unique_ && order_.compareKeys(key, lastKey_) == 0) return;
  }
  lastKey_.assign(key);
  lastRecno_ = recno;
  ++entries_;
  if (levels_.empty()) levels_.emplace_back();
  if (full(levels_[0].open)) {
    writeClosed(0);
    Level& leaves = levels_[0];
    leaves.closed = std::move(leaves.open);
    leaves.closedLast = leaves.openLast;
    leaves.open = TreeNode{};
  }
  Level& leaves = levels_[0];
  leaves.open.keys.emplace_back(key);
  leaves.open.numbers.push_back(recno);
  leaves.openLast.assign(key);
}

// Writes level `level`'s closed node and gives its parent the child.
void TreeBuilder::writeClosed(std::size_t level) {
  Level& l = levels_[level];
  if (!l.closed) return;
  const std::uint32_t number = allocate_();
  write_(number, encodeNode(*l.closed, shape_));
  const std::string last = l.closedLast;
  l.closed.reset();
  push(level + 1, last, number);
}

// Adds child `number`, whose subtree ends with `key`, to level `level`.
void TreeBuilder::push(std::size_t level, const std::string& key, std::uint32_t number) {
  if (levels_.size() <= level) {
    levels_.emplace_back();
    levels_[level].open.leaf = false;
  }
  Level& l = levels_[level];
  if (full(l.open)) {
    writeClosed(level);
    Level& again = levels_[level];
    again.closed = std::move(again.open);
    again.closedLast = again.openLast;
    again.open = TreeNode{};
    again.open.leaf = false;
  }
  Level& now = levels_[level];
  // The previous last child now has a key: its subtree's last.
  if (!now.open.numbers.empty()) now.open.keys.push_back(now.openLast);
  now.open.numbers.push_back(number);
  now.openLast = key;
}

std::uint32_t TreeBuilder::finish() {
  if (levels_.empty()) levels_.emplace_back();
  for (std::size_t level = 0;; ++level) {
    Level& l = levels_[level];
    // An interior node of one child borrows the last child of the node before it.
    if (!l.open.leaf && l.open.numbers.size() == 1 && l.closed) {
      TreeNode& c = *l.closed;
      l.open.keys.insert(l.open.keys.begin(), l.closedLast);
      l.open.numbers.insert(l.open.numbers.begin(), c.numbers.back());
      c.numbers.pop_back();
      l.closedLast = c.keys.back();
      c.keys.pop_back();
    }
    const bool top = !l.closed && levels_.size() == level + 1;
    writeClosed(level);
    Level& same = levels_[level];
    const std::uint32_t number = allocate_();
    write_(number, encodeNode(same.open, shape_));
    if (top) return number;
    const std::string last = same.openLast;
    push(level + 1, last, number);
  }
}

}  // namespace kuvo::table::mdx
