// A position in one tag's order: the path from the root to an entry of a
// leaf. The tree holds its entries in the tag's order (a descending tag's
// keys run from the highest down, see tag_order.h), so moving is the same
// in either direction; equal keys are in record order.
//
// Descent at an interior node takes the first entry not before the target
// (the entry being the last of its child's subtree); a compact tree's
// interior entries carry the record number too, a standard tree's only the
// key, so there equal keys are found by scanning on. Every move is bounded:
// a path deeper than kMaxDepth is a cycle and a CorruptFile.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cdx/index_file.h"
#include "platform/cdx/tag_order.h"

namespace kuvo::table::cdx {

constexpr std::size_t kMaxDepth = 48;

class TagCursor {
 public:
  // A cursor over the tree rooted at `root`; `file` outlives it.
  TagCursor(const IndexFile& file, std::uint32_t root, const TagOrder& order);
  TagCursor(const IndexFile& file, const TagInfo& tag) : TagCursor(file, tag.header.root, TagOrder(tag)) {}

  // Each returns false when there is no such entry; the cursor then stays
  // where it was. Throws CorruptFile (and TruncatedFile) for a damaged tree.
  bool top();
  bool bottom();
  bool next();
  bool prev();
  // The entry (key, recno) itself; `key` is a whole key.
  bool seekEntry(std::string_view key, std::uint32_t recno);
  // The first entry whose key, compared over `key`'s length, is not before
  // `key` in the tag's order.
  bool seekLowerBound(std::string_view key);

  bool valid() const { return !path_.empty(); }
  const std::string& key() const;
  std::uint32_t recno() const;

  // Every entry from the first in order, reading the leaves once each
  // (a leaf met twice is a CorruptFile); stops when `visit` returns false.
  void walk(const std::function<bool(const std::string& key, std::uint32_t recno)>& visit);

  // The path to the current entry, root first (for changes).
  struct Step {
    std::shared_ptr<const Node> node;
    std::size_t index;
  };
  const std::vector<Step>& path() const { return path_; }

 private:
  using Path = std::vector<Step>;
  std::shared_ptr<const Node> load(std::uint32_t offset) const;
  // Gives the next operation its budget of node loads: more than a sound
  // tree ever needs (each node once, plus a path), so a cycle ends in a
  // CorruptFile instead of a hang.
  void startOperation() const;
  // Extends `path` from its last step down the first (or last) children
  // to a leaf; false when that leaf is empty.
  bool descendEdge(Path& path, bool first) const;
  // Moves `path` to the next (or previous) leaf's first (last) entry,
  // skipping empty leaves; false at the end.
  bool stepLeaf(Path& path, bool forward) const;
  // A path down to the leaf where `target` belongs (entry index the first
  // not before it, possibly one past the end of that leaf).
  Path descendTo(const std::function<int(const Entry&, bool interior)>& compareToTarget) const;

  const IndexFile& file_;
  std::uint32_t root_;
  TagOrder order_;
  KeyShape shape_;
  Path path_;
  mutable std::uint64_t loadsLeft_ = 0;
};

}  // namespace kuvo::table::cdx
