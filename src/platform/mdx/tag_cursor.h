// A position in one tag's order: the path from the root to an entry of a
// leaf. Interior keys carry no record numbers, so equal keys are found by
// descending to the first child whose key is not before the target and
// scanning on. Every move is bounded: a path deeper than kMaxDepth, or
// more node loads than the file has nodes, is a cycle and a CorruptFile.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mdx/index_file.h"
#include "platform/mdx/tag_order.h"

namespace kuvo::table::mdx {

constexpr std::size_t kMaxDepth = 32;

class TagCursor {
 public:
  // A cursor over tag `tag` of `file`; both outlive it.
  TagCursor(const IndexFile& file, const TagInfo& tag);

  // Each returns false when there is no such entry; the cursor then stays
  // where it was. Throws CorruptFile (and TruncatedFile) for a damaged tree.
  bool top();
  bool bottom();
  bool next();
  bool prev();
  // The first entry whose key is not before `key` (a character key
  // compared over `key`'s length).
  bool seekLowerBound(std::string_view key);
  // The entry (key, recno) itself.
  bool seekEntry(std::string_view key, std::uint32_t recno);

  bool valid() const { return !path_.empty(); }
  const std::string& key() const;
  std::uint32_t recno() const;

  // Every entry in order; stops when `visit` returns false.
  void walk(const std::function<bool(const std::string& key, std::uint32_t recno)>& visit);

  struct Step {
    std::shared_ptr<const TreeNode> node;
    std::uint32_t number;
    std::size_t index;  // leaf: the entry; interior: the child
  };
  const std::vector<Step>& path() const { return path_; }

 private:
  using Path = std::vector<Step>;
  std::shared_ptr<const TreeNode> load(std::uint32_t number) const;
  void startOperation() const;
  void push(Path& path, std::uint32_t number, std::size_t index) const;
  bool descendEdge(Path& path, bool first) const;
  bool stepLeaf(Path& path, bool forward) const;

  const IndexFile& file_;
  const TagInfo& tag_;
  TagOrder order_;
  Path path_;
  mutable std::uint64_t loadsLeft_ = 0;
};

}  // namespace kuvo::table::mdx
