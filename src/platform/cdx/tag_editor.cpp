// Entry inserts and removes over a tag's nodes in memory; see tag_editor.h.
#include "platform/cdx/tag_editor.h"

#include <stdexcept>

#include "platform/cdx/tag_cursor.h"
#include "platform/files/errors.h"
#include "platform/files/le.h"

namespace kuvo::table::cdx {

// Lets the directory be edited like a tag: headerOffset stays 0, so changes() writes a moved root
// to the file header, and trimmed keys take the default blank pad.
TagInfo directoryTree(const IndexFile& file) {
  TagInfo tree;
  tree.header = file.fileHeader();
  return tree;
}

// `tree` is copied, so a moved root shows in root_ and not in the caller's TagInfo. end_ is the
// first node boundary at or past the end of the file: 5000 bytes give 5120.
TagEditor::TagEditor(IndexFile& file, const TagInfo& tree)
    : file_(file),
      info_(tree),
      order_(info_),
      shape_(info_.shape()),
      root_(info_.header.root),
      end_((file.size() + kNodeSize - 1) / kNodeSize * kNodeSize) {}

// Copies a node on first use, so edits don't touch the shared nodes cached in the file. Callers
// hold a reference to one node while fetching others, so nodes_ must be a container that does not
// move its elements on insertion.
Node& TagEditor::node(std::uint32_t offset) {
  auto it = nodes_.find(offset);
  if (it == nodes_.end()) it = nodes_.emplace(offset, *file_.node(offset, shape_)).first;
  return it->second;
}

std::uint32_t TagEditor::appendNode() {
  // Node links and roots are 32-bit offsets, hence the limit. Nothing is written here; the space
  // is merely claimed until the change is applied.
  if (end_ + kNodeSize > 0xFFFFFFFFull) throw IoError(file_.path() + ": the index would grow past 4 GB");
  const auto offset = static_cast<std::uint32_t>(end_);
  end_ += kNodeSize;
  return offset;
}

// Unlike the cursor's stepLeaf() it may stop at an empty leaf, and it takes an empty interior node
// for corruption. With no leaf left it returns false and `path` is empty, which is why find()
// passes a copy.
bool TagEditor::nextLeaf(Path& path) {
  path.pop_back();
  while (!path.empty() && path.back().index + 1 >= node(path.back().offset).entries.size()) path.pop_back();
  if (path.empty()) return false;
  ++path.back().index;
  for (;;) {
    const Node& n = node(path.back().offset);
    if (n.leaf()) return true;
    if (n.entries.empty() || path.size() >= kMaxDepth)
      throw CorruptFile(file_.path() + ": an index tree has an empty interior node or a cycle");
    path.push_back({n.entries[path.back().index].child, 0});
  }
}

// Gives the place of (key, recno) whether or not it is present. The index can be one past the end
// of a leaf, so callers check it and compare the entry there.
TagEditor::Path TagEditor::find(std::string_view key, std::uint32_t recno) {
  const bool withRecno = order_.interiorHasRecno();
  auto compare = [&](const Entry& e, bool interior) {
    return interior && !withRecno ? order_.compareKeys(e.key, key) : order_.compare(e.key, e.recno, key, recno);
  };
  Path path{{root_, 0}};
  for (;;) {
    const Node& n = node(path.back().offset);
    std::size_t lo = 0, hi = n.entries.size();
    while (lo < hi) {
      const std::size_t mid = (lo + hi) / 2;
      if (compare(n.entries[mid], !n.leaf()) < 0) lo = mid + 1;
      else hi = mid;
    }
    if (n.leaf()) {
      path.back().index = lo;
      break;
    }
    if (n.entries.empty()) throw CorruptFile(file_.path() + ": an index tree has an empty interior node");
    // A target beyond the whole tree belongs to the last leaf; settle() raises the parents'
    // entries after an insert there.
    if (lo == n.entries.size()) lo = n.entries.size() - 1;  // after everything: the last child
    path.back().index = lo;
    if (path.size() >= kMaxDepth) throw CorruptFile(file_.path() + ": an index tree is deeper than any sound one");
    path.push_back({n.entries[lo].child, 0});
  }
  // Past the end of this leaf while later leaves still hold entries before
  // the target (equal keys of a standard tree, or stale parent entries):
  // move on. Bounded by the file's nodes.
  for (std::uint64_t budget = file_.size() / kNodeSize; budget > 0; --budget) {
    if (path.back().index < node(path.back().offset).entries.size()) break;
    Path later = path;
    if (!nextLeaf(later)) break;
    const Node& leaf = node(later.back().offset);
    if (leaf.entries.empty()) {
      path = later;  // an empty leaf: look past it
      continue;
    }
    if (compare(leaf.entries.front(), false) > 0) break;  // the target belongs at the end of this leaf
    std::size_t i = 0;
    while (i < leaf.entries.size() && compare(leaf.entries[i], false) < 0) ++i;
    later.back().index = i;
    path = later;
  }
  return path;
}

TagEditor::Result TagEditor::insert(std::string_view key, std::uint32_t recno) {
  if (key.size() != shape_.keyLength) throw std::invalid_argument("an index key of the wrong length");
  if (info_.unique() || info_.candidate()) {
    // Entries of one key are in record order, so searching with record 0 aims at the first of them
    // whatever its record.
    Path probe = find(key, 0);
    const Node* leaf = &node(probe.back().offset);
    while (probe.back().index >= leaf->entries.size()) {
      if (!nextLeaf(probe)) break;
      leaf = &node(probe.back().offset);
    }
    if (probe.back().index < leaf->entries.size() && leaf->entries[probe.back().index].key == key)
      return leaf->entries[probe.back().index].recno == recno ? Result::kAlreadyThere : Result::kKeyTaken;
  }
  Path path = find(key, recno);
  Node& leaf = node(path.back().offset);
  const std::size_t at = path.back().index;
  if (at < leaf.entries.size() && leaf.entries[at].key == key && leaf.entries[at].recno == recno)
    return Result::kAlreadyThere;
  leaf.entries.insert(leaf.entries.begin() + static_cast<std::ptrdiff_t>(at), Entry{std::string(key), recno, 0});
  markDirty(leaf.offset);
  settle(std::move(path));
  return Result::kDone;
}

TagEditor::Result TagEditor::remove(std::string_view key, std::uint32_t recno) {
  Path path = find(key, recno);
  Node& leaf = node(path.back().offset);
  const std::size_t at = path.back().index;
  if (at >= leaf.entries.size() || leaf.entries[at].key != key || leaf.entries[at].recno != recno)
    return Result::kNotThere;
  leaf.entries.erase(leaf.entries.begin() + static_cast<std::ptrdiff_t>(at));
  markDirty(leaf.offset);
  const std::size_t leafLevel = path.size() - 1;
  // An empty leaf is unlinked unless it is the root, which stays as an empty tree.
  if (leaf.entries.empty() && leafLevel > 0) removeNode(std::move(path), leafLevel);
  else settle(std::move(path));
  collapseRoot();
  return Result::kDone;
}

// Keeps the rule the searches rest on, that a parent's entry equals the last entry of its child.
// If a leaf ending in (K, 12) gains (M, 3), its parent entry becomes (M, 3). An entry that already
// agrees is left alone, so the parent isn't written for nothing. `level` must be above 0.
void TagEditor::setParentEntry(const Path& path, std::size_t level) {
  const Node& child = node(path[level].offset);
  if (child.entries.empty()) return;
  Node& parent = node(path[level - 1].offset);
  Entry& entry = parent.entries[path[level - 1].index];
  const Entry& last = child.entries.back();
  if (entry.key == last.key && (!order_.interiorHasRecno() || entry.recno == last.recno) && entry.child == child.offset)
    return;
  entry.key = last.key;
  entry.recno = last.recno;
  entry.child = child.offset;
  markDirty(parent.offset);
}

void TagEditor::settle(Path path) {
  // Runs from the leaf up, because a split or a new last entry changes the parent, which is then
  // checked in its turn. With three levels the rounds are 2, 1 and 0; a split at 0 adds a root
  // above and ends the work.
  for (std::size_t level = path.size(); level-- > 0;) {
    const Node& n = node(path[level].offset);
    if (!entriesFit(n.entries, n.leaf(), shape_)) split(path, level);
    else if (level > 0) setParentEntry(path, level);
  }
}

std::size_t TagEditor::splitPoint(const Node& n) const {
  const std::size_t size = n.entries.size();
  const std::vector<Entry>& all = n.entries;
  for (std::size_t delta = 0; delta < size; ++delta) {
    // Tries the middle first, then one step further out on each side: with 9 entries 4, then 5 and
    // 3, then 6 and 2. Both halves must pass entriesFit(), so the count alone can't decide. Points
    // that would leave a half empty are skipped.
    for (const std::size_t k : {size / 2 + delta, size / 2 - std::min(delta, size / 2)}) {
      if (k == 0 || k >= size) continue;
      const std::vector<Entry> left(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(k));
      const std::vector<Entry> right(all.begin() + static_cast<std::ptrdiff_t>(k), all.end());
      if (entriesFit(left, n.leaf(), shape_) && entriesFit(right, n.leaf(), shape_)) return k;
    }
  }
  throw std::logic_error("an index node that cannot be split in two");
}

void TagEditor::split(Path& path, std::size_t level) {
  // The left half keeps the old offset, so links and entries that name it stay good; the right
  // half gets a new one.
  Node& left = node(path[level].offset);
  const std::size_t k = splitPoint(left);
  Node right;
  right.offset = appendNode();
  right.attributes = static_cast<std::uint16_t>(left.attributes & ~attribute::kRoot);
  right.entries.assign(left.entries.begin() + static_cast<std::ptrdiff_t>(k), left.entries.end());
  left.entries.resize(k);
  right.left = left.offset;
  // Has to be taken before left.right is overwritten below. The old right neighbour must point
  // back to the new node, so it is written too.
  right.right = left.right;
  if (left.right != kNoNode) {
    node(left.right).left = right.offset;
    markDirty(left.right);
  }
  left.right = right.offset;
  markDirty(left.offset);
  markDirty(right.offset);
  // Copied out now because `right` is moved into nodes_ before the parent is filled in.
  const Entry leftLast{left.entries.back().key, left.entries.back().recno, left.offset};
  const Entry rightLast{right.entries.back().key, right.entries.back().recno, right.offset};
  const std::uint32_t rightOffset = right.offset;
  if (level == 0) {
    left.attributes = static_cast<std::uint16_t>(left.attributes & ~attribute::kRoot);
    right.attributes = static_cast<std::uint16_t>(right.attributes & ~attribute::kRoot);
    nodes_.emplace(rightOffset, std::move(right));
    // Splitting the root adds a level and moves the root to a new offset, which changes() then
    // stores in the header.
    Node root;
    root.offset = appendNode();
    root.attributes = attribute::kRoot;
    root.entries = {leftLast, rightLast};
    root_ = root.offset;
    rootChanged_ = true;
    markDirty(root.offset);
    nodes_.emplace(root.offset, std::move(root));
    return;
  }
  nodes_.emplace(rightOffset, std::move(right));
  Node& parent = node(path[level - 1].offset);
  const std::size_t at = path[level - 1].index;
  // If a child with the parent entry F splits after C, the parent gets C for the left half and F
  // for the right. Should that overfill the parent, the next round of settle() splits it.
  parent.entries[at] = leftLast;
  parent.entries.insert(parent.entries.begin() + static_cast<std::ptrdiff_t>(at) + 1, rightLast);
  markDirty(parent.offset);
}

// Joins the neighbours past the removed node and erases its entry in the parent, so `level` must
// be above 0. The offset is not used again, as appendNode() takes space past the end.
void TagEditor::removeNode(Path path, std::size_t level) {
  const Node& gone = node(path[level].offset);
  if (gone.left != kNoNode) {
    node(gone.left).right = gone.right;
    markDirty(gone.left);
  }
  if (gone.right != kNoNode) {
    node(gone.right).left = gone.left;
    markDirty(gone.right);
  }
  dirty_.erase(gone.offset);  // it leaves the tree as it was on disk
  Node& parent = node(path[level - 1].offset);
  parent.entries.erase(parent.entries.begin() + static_cast<std::ptrdiff_t>(path[level - 1].index));
  markDirty(parent.offset);
  path.resize(level);
  if (parent.entries.empty()) {
    // An interior node without children can't stay, since find() takes one for corruption, so the
    // removal goes on upwards.
    if (level - 1 > 0) return removeNode(std::move(path), level - 1);
    // The root lost its last child: the tag is empty, the root a leaf.
    parent.attributes = attribute::kRoot | attribute::kLeaf;
    return;
  }
  path.back().index = std::min(path.back().index, parent.entries.size() - 1);
  settle(std::move(path));
}

void TagEditor::collapseRoot() {
  // A root with a single child adds nothing but a level, so the child takes its place, repeatedly
  // if need be. The child is alone on its level, hence no neighbours, and the old root is not
  // written.
  for (std::size_t depth = 0; depth < kMaxDepth; ++depth) {
    Node& root = node(root_);
    if (root.leaf() || root.entries.size() != 1) return;
    Node& child = node(root.entries[0].child);
    child.attributes = static_cast<std::uint16_t>(child.attributes | attribute::kRoot);
    child.left = child.right = kNoNode;
    markDirty(child.offset);
    dirty_.erase(root.offset);
    root_ = child.offset;
    rootChanged_ = true;
  }
}

ChangeSet TagEditor::changes() const {
  ChangeSet set;
  set.sizeBefore = file_.size();
  set.sizeAfter = std::max<std::uint64_t>(end_, set.sizeBefore);
  if (!changed()) return set;
  auto add = [&](std::uint64_t offset, std::string after) {
    NodeImage image;
    image.offset = offset;
    // Bytes inside the old file are kept for undoing; a node past its end has none.
    if (offset < set.sizeBefore) image.before = file_.bytesAt(static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(after.size()));
    image.after = std::move(after);
    set.images.push_back(std::move(image));
  };
  // The file header (the change counter; the root of an .idx or of a
  // .cdx's directory too), then the header of a .cdx tag whose root moved,
  // then the nodes.
  IndexHeader fileHeader = file_.fileHeader();
  // A compact header counts changes; a standard one keeps the end of the file in the same field.
  if (fileHeader.layout == Layout::kCompact) ++fileHeader.counter;
  else fileHeader.counter = static_cast<std::uint32_t>(set.sizeAfter);
  if (info_.headerOffset == 0) fileHeader.root = root_;
  add(0, encodeHeader(fileHeader));
  if (info_.headerOffset != 0 && rootChanged_) {
    IndexHeader tagHeader = info_.header;
    tagHeader.root = root_;
    add(info_.headerOffset, encodeHeader(tagHeader));
  }
  for (std::uint32_t offset : dirty_) {
    auto bytes = encodeNode(nodes_.at(offset), shape_);
    // settle() splits what does not fit, so a node that fails to encode here means that rule was
    // broken, and no change set is returned.
    if (!bytes) throw std::logic_error("an index node left over its capacity");
    add(offset, std::move(*bytes));
  }
  return set;
}

}  // namespace kuvo::table::cdx
