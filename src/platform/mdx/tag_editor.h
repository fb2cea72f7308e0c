// Inserting and removing single entries of one tag, in memory, over the
// file's nodes: nothing is written. The result is a change set, every
// block image to write with the bytes it replaces, for the index change
// journal (platform/cdx/change_journal.h, shared by every index format)
// to apply or undo.
//
// How the tree changes:
// - an insert goes into its leaf; a node over its most keys is split in
//   two, the left half staying in its block and the right half appended
//   at the end of the file, the parent given the left half's last key; a
//   root split makes a new root and moves the header's root pointer;
// - a remove takes the entry out; a leaf left empty leaves the tree, and
//   a branch left with one child hands it to its neighbour (which splits
//   if it overflows); a root left with one child gives way to it. Nodes
//   are otherwise left underfull;
// - a parent's key stays when its child's last key goes: it still lies
//   between the two children's keys;
// - blocks that leave the tree are not freed (an .ndx has no free list,
//   and the .mdx one's format is not public): they stay unused until a
//   rebuild;
// - the headers follow: an .ndx's root and block count, an .mdx tag's
//   root and the file's page count and change date.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cdx/change_set.h"
#include "platform/mdx/index_file.h"
#include "platform/mdx/tag_order.h"

namespace kuvo::table::mdx {

using cdx::ChangeSet;

class TagEditor {
 public:
  enum class Result { kDone, kAlreadyThere, kKeyTaken, kNotThere };

  // Edits tag `tag` of `file`; the file outlives the editor and is not
  // changed by it.
  TagEditor(IndexFile& file, std::size_t tag) : TagEditor(file, tag, nullptr) {}
  TagEditor(const TagEditor&) = delete;
  TagEditor& operator=(const TagEditor&) = delete;

  // Adds (key, recno). kAlreadyThere when that entry exists; kKeyTaken when
  // the tag is unique and holds the key for another record (nothing is
  // added: dBASE keeps the first record's key). `key` is keyLength bytes.
  Result insert(std::string_view key, std::uint32_t recno);
  // Removes (key, recno); kNotThere when the tag does not hold it.
  Result remove(std::string_view key, std::uint32_t recno);

  bool changed() const { return !dirty_.empty() || rootChanged_; }
  // Every image to write for the changes made so far.
  ChangeSet changes() const;

 private:
  friend class FileEditor;
  // `sharedEnd`: where new nodes go, shared by the editors of several tags
  // of one file (nullptr: this editor's own).
  TagEditor(IndexFile& file, std::size_t tag, std::uint64_t* sharedEnd);

  struct Step {
    std::uint32_t number;
    std::size_t index;
  };
  using Path = std::vector<Step>;

  TreeNode& node(std::uint32_t number);
  std::uint32_t appendNode(TreeNode node);
  // The path to the leaf position of the first entry whose key is not
  // before `key` (an index one past the leaf's end only at the tree's end).
  Path lowerBound(std::string_view key);
  // The path to where (key, recno) is or belongs.
  Path find(std::string_view key, std::uint32_t recno);
  bool nextLeaf(Path& path);
  void settle(Path path, std::size_t level);
  void split(Path& path, std::size_t level);
  void removeChild(Path path, std::size_t level);
  void descend(Path& path, std::uint32_t number, std::size_t index);

  IndexFile& file_;
  TagInfo info_;
  TagOrder order_;
  std::uint32_t root_;
  bool rootChanged_ = false;
  std::uint64_t sizeBefore_;
  std::uint64_t ownEnd_ = 0;
  std::uint64_t& end_;  // the file's size with the nodes appended so far
  std::map<std::uint32_t, TreeNode> nodes_;
  std::set<std::uint32_t> dirty_;
};

// Changes of several tags of one file as one change set (a record's store
// touches every tag of a production .mdx): the tags' new nodes follow one
// another at the end of the file, and the file header is written once.
class FileEditor {
 public:
  explicit FileEditor(IndexFile& file);
  // The editor of tag `tag`, made at the first call.
  TagEditor& tag(std::size_t tag);
  bool changed() const;
  ChangeSet changes() const;

 private:
  IndexFile& file_;
  std::uint64_t end_;
  std::map<std::size_t, std::unique_ptr<TagEditor>> tags_;
};

}  // namespace kuvo::table::mdx
