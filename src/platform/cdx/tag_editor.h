// Inserting and removing single entries of one tag, in memory, over the
// file's nodes: nothing is written. The result is a change set, every
// node image to write with the bytes it replaces, for the journal
// (change_journal.h) to apply or undo.
//
// How the tree changes:
// - an insert goes into its leaf; a node that no longer fits is split in
//   two (a compact leaf by its packed bytes, so both halves fit), the new
//   right half appended at the end of the file, sibling links fixed on
//   both sides, the parent given the new node's last entry; a root split
//   makes a new root and moves the tag header's root pointer;
// - a remove takes the entry out; a leaf left empty leaves the tree (its
//   neighbours linked to each other, its parent's entry removed), and a
//   root left with one child gives way to it. Nodes are otherwise left
//   underfull, as FoxPro leaves them;
// - whenever a node's last entry changes, its parent's entry for it
//   follows, up to the root;
// - nodes that leave the tree are not linked into the free list (whose
//   node format no public source describes): they stay unused, as the
//   orphans real files hold, until a rebuild;
// - the file header's change counter (byte 8) is bumped once per change
//   set, a standard .idx's end-of-file word set instead.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cdx/change_set.h"
#include "platform/cdx/index_file.h"
#include "platform/cdx/tag_order.h"

namespace kuvo::table::cdx {

class TagEditor {
 public:
  enum class Result { kDone, kAlreadyThere, kKeyTaken, kNotThere };

  // Edits tag `tag` of `file`; the file outlives the editor and is not
  // changed by it.
  TagEditor(IndexFile& file, std::size_t tag) : TagEditor(file, file.tags().at(tag)) {}
  // Edits the tree `tree` describes: a tag, or a .cdx's tag directory
  // (directoryTree()).
  TagEditor(IndexFile& file, const TagInfo& tree);

  // Adds (key, recno). kAlreadyThere when that entry exists; kKeyTaken when
  // the tag is unique or a candidate and holds the key for another record
  // (nothing is added: the caller decides). `key` is keyLength bytes.
  Result insert(std::string_view key, std::uint32_t recno);
  // Removes (key, recno); kNotThere when the tag does not hold it.
  Result remove(std::string_view key, std::uint32_t recno);

  bool changed() const { return !dirty_.empty() || rootChanged_; }
  // Every image to write for the changes made so far.
  ChangeSet changes() const;

 private:
  struct Step {
    std::uint32_t offset;
    std::size_t index;
  };
  using Path = std::vector<Step>;

  Node& node(std::uint32_t offset);
  void markDirty(std::uint32_t offset) { dirty_.insert(offset); }
  std::uint32_t appendNode();
  // The path to where (key, recno) is or belongs.
  Path find(std::string_view key, std::uint32_t recno);
  bool nextLeaf(Path& path);
  // Fits every node of `path` from the leaf up: splits, parents' entries.
  void settle(Path path);
  void split(Path& path, std::size_t level);
  void removeNode(Path path, std::size_t level);
  void collapseRoot();
  void setParentEntry(const Path& path, std::size_t level);
  std::size_t splitPoint(const Node& n) const;

  IndexFile& file_;
  TagInfo info_;
  TagOrder order_;
  KeyShape shape_;
  std::uint32_t root_;
  bool rootChanged_ = false;
  std::uint64_t end_;  // the file's size with the nodes appended so far
  std::map<std::uint32_t, Node> nodes_;
  std::set<std::uint32_t> dirty_;
};

// A .cdx's tag directory as a tree to edit: keys the tag names blank-padded
// to 10 bytes, record numbers the offsets of the tags' headers.
TagInfo directoryTree(const IndexFile& file);

}  // namespace kuvo::table::cdx
