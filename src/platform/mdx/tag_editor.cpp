// Single-entry changes of one tag; see tag_editor.h.
#include "platform/mdx/tag_editor.h"

#include <algorithm>
#include <ctime>

#include "platform/files/errors.h"
#include "platform/files/le.h"
#include "platform/mdx/tag_cursor.h"

namespace kuvo::table::mdx {
namespace {

// Edits a tag on private copies of its nodes and turns the altered ones into block images at the
// end. insert and remove get a leaf position from find, change the leaf and repair the tree upward
// along the path: settle and split for too many keys, removeChild for an emptied leaf. nodes_
// holds the working copies, dirty_ the numbers to write, and end_ the place of the next new block,
// which FileEditor shares among its tags so that their blocks do not collide. Code that alters a
// node must also put its number in dirty_, or changes leaves it out.
std::uint64_t roundUp(std::uint64_t n, std::uint64_t unit) { return (n + unit - 1) / unit * unit; }

void patch32(std::string& bytes, std::size_t at, std::uint32_t v) {
  putLe32(reinterpret_cast<std::uint8_t*>(bytes.data()) + at, v);
}

}  // namespace

// Where the first new node of `file` goes.
static std::uint64_t firstNewNode(const IndexFile& file) {
  std::uint64_t end = roundUp(file.size(), 512);
  // The header may count more blocks than the size shows, and a new node must not take a counted
  // number. A file of 1500 bytes rounds up to 1536, but with 5 blocks in the header the first new
  // node goes to 2560, block 5.
  if (file.kind() == FileKind::kNdx) end = std::max<std::uint64_t>(end, std::uint64_t{file.ndxHeader().blocks} * 512);
  if (end / 512 > 0xFFFFFFF0u) throw CorruptFile(file.path() + " is too large for its block numbers");
  return end;
}

TagEditor::TagEditor(IndexFile& file, std::size_t tag, std::uint64_t* sharedEnd)
    : file_(file),
      info_(file.tags().at(tag)),
      order_(info_),
      root_(info_.root),
      sizeBefore_(file.size()),
      end_(sharedEnd ? *sharedEnd : ownEnd_) {
  // end_ is already bound to ownEnd_ here, so this assignment gives both their value.
  if (!sharedEnd) ownEnd_ = firstNewNode(file);
}

// Copies the node at its first use; later calls return the same copy, edits included. References
// stay good while other nodes are added, since std::map does not move its elements, and split
// relies on that across appendNode.
TreeNode& TagEditor::node(std::uint32_t number) {
  if (auto it = nodes_.find(number); it != nodes_.end()) return it->second;
  return nodes_.emplace(number, *file_.node(info_, number)).first->second;
}

// Numbers count 512-byte units whatever the node size: with end_ at 10240, a 1024-byte node gets
// number 20 and the next one 22.
std::uint32_t TagEditor::appendNode(TreeNode n) {
  const std::uint32_t number = static_cast<std::uint32_t>(end_ / 512);
  end_ += info_.shape.blockBytes;
  nodes_[number] = std::move(n);
  dirty_.insert(number);
  return number;
}

void TagEditor::descend(Path& path, std::uint32_t number, std::size_t index) {
  if (path.size() >= kMaxDepth) throw CorruptFile(file_.path() + ": tag " + info_.name + " is deeper than any sound tree");
  path.push_back({number, index});
}

// Stops at the next leaf even if it is empty, so callers check its size. On false the path has
// been emptied, hence the copies they pass.
bool TagEditor::nextLeaf(Path& path) {
  while (!path.empty()) {
    const TreeNode& n = node(path.back().number);
    if (!n.leaf && path.back().index < n.size()) break;
    path.pop_back();
  }
  if (path.empty()) return false;
  std::size_t& index = path.back().index;
  ++index;
  std::uint32_t child = node(path.back().number).child(index);
  for (;;) {
    descend(path, child, 0);
    const TreeNode& n = node(child);
    if (n.leaf) return true;
    child = n.child(0);
  }
}

TagEditor::Path TagEditor::lowerBound(std::string_view key) {
  Path p;
  std::uint32_t number = root_;
  for (;;) {
    const TreeNode& n = node(number);
    std::size_t i = 0;
    while (i < n.size() && order_.compareKeys(n.keys[i], key) < 0) ++i;
    descend(p, number, i);
    if (n.leaf) break;
    number = n.child(i);
  }
  std::uint64_t budget = end_ / 512 + 2;
  while (p.back().index >= node(p.back().number).size()) {
    Path q = p;
    if (!nextLeaf(q)) return p;
    if (--budget == 0) throw CorruptFile(file_.path() + ": tag " + info_.name + " has a cycle in its tree");
    p = std::move(q);
  }
  return p;
}

TagEditor::Path TagEditor::find(std::string_view key, std::uint32_t recno) {
  Path p;
  std::uint32_t number = root_;
  for (;;) {
    const TreeNode& n = node(number);
    std::size_t i = 0;
    // Branch keys carry no record number, so the full entry can be compared in the leaf alone.
    if (n.leaf) {
      while (i < n.size() && order_.compare(n.keys[i], n.numbers[i], key, recno) < 0) ++i;
    } else {
      while (i < n.size() && order_.compareKeys(n.keys[i], key) < 0) ++i;
    }
    descend(p, number, i);
    if (n.leaf) break;
    number = n.child(i);
  }
  // Past the leaf's end: equal keys may run on into the next leaves.
  std::uint64_t budget = end_ / 512 + 2;
  while (p.back().index >= node(p.back().number).size()) {
    // Climbs to the nearest branch where the path does not run through the last child; its key
    // there is the upper bound of the current leaf.
    std::size_t level = p.size() - 1;
    while (level > 0 && p[level - 1].index >= node(p[level - 1].number).size()) --level;
    if (level == 0) return p;  // the end of the tree
    const Step& bound = p[level - 1];
    if (order_.compareKeys(key, node(bound.number).keys[bound.index]) < 0) return p;
    Path q = p;
    if (!nextLeaf(q)) return p;
    if (--budget == 0) throw CorruptFile(file_.path() + ": tag " + info_.name + " has a cycle in its tree");
    const TreeNode& leaf = node(q.back().number);
    // With leaves [A1, A4] and [A6, B2], (A, 5) gives j = 0 and stays at the end of the first
    // leaf, (A, 6) matches at j = 0 of the second, and (A, 7) goes to j = 1 there.
    std::size_t j = 0;
    while (j < leaf.size() && order_.compare(leaf.keys[j], leaf.numbers[j], key, recno) < 0) ++j;
    // Between the two leaves (the entry not there): the end of this one.
    if (j == 0 && leaf.size() > 0 && order_.compare(leaf.keys[0], leaf.numbers[0], key, recno) != 0) return p;
    q.back().index = j;
    p = std::move(q);
  }
  return p;
}

TagEditor::Result TagEditor::insert(std::string_view key, std::uint32_t recno) {
  if (key.size() != info_.shape.keyLength) throw std::invalid_argument("an index key of the wrong length");
  if (recno == 0) throw std::invalid_argument("record number 0 in an index");
  if (info_.unique) {
    const Path q = lowerBound(key);
    const TreeNode& leaf = node(q.back().number);
    const std::size_t j = q.back().index;
    if (j < leaf.size() && order_.compareKeys(leaf.keys[j], key) == 0)
      return leaf.numbers[j] == recno ? Result::kAlreadyThere : Result::kKeyTaken;
  }
  Path p = find(key, recno);
  TreeNode& leaf = node(p.back().number);
  const std::size_t j = p.back().index;
  if (j < leaf.size() && order_.compare(leaf.keys[j], leaf.numbers[j], key, recno) == 0) return Result::kAlreadyThere;
  // No branch key has to change: find picks a leaf whose bound is not before the key, and the last
  // leaf has no bound.
  leaf.keys.insert(leaf.keys.begin() + static_cast<std::ptrdiff_t>(j), std::string(key));
  leaf.numbers.insert(leaf.numbers.begin() + static_cast<std::ptrdiff_t>(j), recno);
  dirty_.insert(p.back().number);
  settle(p, p.size() - 1);
  return Result::kDone;
}

TagEditor::Result TagEditor::remove(std::string_view key, std::uint32_t recno) {
  if (key.size() != info_.shape.keyLength) throw std::invalid_argument("an index key of the wrong length");
  Path p = find(key, recno);
  TreeNode& leaf = node(p.back().number);
  const std::size_t j = p.back().index;
  if (j >= leaf.size() || order_.compare(leaf.keys[j], leaf.numbers[j], key, recno) != 0) return Result::kNotThere;
  leaf.keys.erase(leaf.keys.begin() + static_cast<std::ptrdiff_t>(j));
  leaf.numbers.erase(leaf.numbers.begin() + static_cast<std::ptrdiff_t>(j));
  dirty_.insert(p.back().number);
  // An emptied root leaf stays, as the empty tree.
  if (leaf.size() == 0 && p.size() > 1) removeChild(p, p.size() - 1);
  return Result::kDone;
}

// A split adds a key to the parent, which may overflow in turn, so the check moves up until a node
// fits or the root has been split. The path's indexes higher up stay right, because split adds the
// new child after the one the path names.
void TagEditor::settle(Path path, std::size_t level) {
  for (;;) {
    if (node(path[level].number).size() <= info_.shape.maxKeys) return;
    split(path, level);
    if (level == 0) return;
    --level;
  }
}

void TagEditor::split(Path& path, std::size_t level) {
  const std::uint32_t number = path[level].number;
  TreeNode& n = node(number);
  // Five keys give m = 2. A leaf keeps keys 0 and 1, moves 2 to 4 and sends up a copy of key 1. A
  // branch keeps keys 0 and 1 with children 0 to 2, moves keys 3 and 4 with children 3 to 5, and
  // gives key 2 away to the parent.
  const std::size_t m = n.size() / 2;
  TreeNode right;
  right.leaf = n.leaf;
  std::string promoted;
  const auto at = [](auto& v, std::size_t i) { return v.begin() + static_cast<std::ptrdiff_t>(i); };
  if (n.leaf) {
    right.keys.assign(at(n.keys, m), n.keys.end());
    right.numbers.assign(at(n.numbers, m), n.numbers.end());
    n.keys.resize(m);
    n.numbers.resize(m);
    promoted = n.keys.back();
  } else {
    promoted = n.keys[m];
    right.keys.assign(at(n.keys, m + 1), n.keys.end());
    right.numbers.assign(at(n.numbers, m + 1), n.numbers.end());
    n.keys.resize(m);
    n.numbers.resize(m + 1);
  }
  dirty_.insert(number);
  const std::uint32_t rightNumber = appendNode(std::move(right));
  if (level == 0) {
    TreeNode root;
    root.leaf = false;
    root.keys.push_back(promoted);
    root.numbers = {number, rightNumber};
    root_ = appendNode(std::move(root));
    rootChanged_ = true;
    return;
  }
  TreeNode& parent = node(path[level - 1].number);
  const std::size_t i = path[level - 1].index;
  // The old key i moves to i + 1 and now bounds the right half. With keys [C, H] over [4, 5, 6],
  // splitting 5 after F into 5 and 9 gives [C, F, H] over [4, 5, 9, 6].
  parent.keys.insert(at(parent.keys, i), promoted);
  parent.numbers.insert(at(parent.numbers, i + 1), rightNumber);
  dirty_.insert(path[level - 1].number);
}

// The node at path[level] (not the root) leaves its parent; a parent left
// with one child hands it on.
void TagEditor::removeChild(Path path, std::size_t level) {
  const auto at = [](auto& v, std::size_t i) { return v.begin() + static_cast<std::ptrdiff_t>(i); };
  {
    TreeNode& parent = node(path[level - 1].number);
    const std::size_t i = path[level - 1].index;
    parent.numbers.erase(at(parent.numbers, i));
    // The last child has no key of its own, so the key before it goes: dropping 6 from [C, H] over
    // [4, 5, 6] leaves [C] over [4, 5].
    parent.keys.erase(at(parent.keys, i < parent.keys.size() ? i : parent.keys.size() - 1));
    dirty_.insert(path[level - 1].number);
  }
  for (std::size_t l = level - 1;; --l) {
    TreeNode& lone = node(path[l].number);
    if (!lone.keys.empty()) return;
    const std::uint32_t orphan = lone.numbers.at(0);
    if (l == 0) {  // the root gives way to its one child
      root_ = orphan;
      rootChanged_ = true;
      return;
    }
    TreeNode& gp = node(path[l - 1].number);
    const std::size_t pi = path[l - 1].index;
    std::uint32_t sibling;
    std::size_t siblingIndex;
    if (pi > 0) {
      sibling = gp.child(pi - 1);
      TreeNode& s = node(sibling);
      // The key between the two nodes comes down to bound the sibling's old last child. With [C,
      // H] over [10, 11, 12] and 11 left with one child, 10 gains C and that child, and gp becomes
      // [H] over [10, 12].
      s.keys.push_back(gp.keys[pi - 1]);
      s.numbers.push_back(orphan);
      gp.keys.erase(at(gp.keys, pi - 1));
      gp.numbers.erase(at(gp.numbers, pi));
      siblingIndex = pi - 1;
    } else {
      sibling = gp.child(1);
      TreeNode& s = node(sibling);
      // Here the lone node comes first, so its own bound comes down as the orphan's key, and the
      // sibling slides to index 0.
      s.keys.insert(s.keys.begin(), gp.keys[0]);
      s.numbers.insert(s.numbers.begin(), orphan);
      gp.keys.erase(gp.keys.begin());
      gp.numbers.erase(gp.numbers.begin());
      siblingIndex = 0;
    }
    dirty_.insert(sibling);
    dirty_.insert(path[l - 1].number);
    Path toSibling(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(l));
    toSibling.back().index = siblingIndex;
    toSibling.push_back({sibling, 0});
    // The sibling gained a key and may overflow. Its split would give gp a key in place of the one
    // just lost, so gp cannot overflow, and the next turn finds it with a key and returns.
    settle(toSibling, l);
  }
}

ChangeSet TagEditor::changes() const {
  ChangeSet set;
  set.sizeBefore = sizeBefore_;
  set.sizeAfter = std::max(sizeBefore_, end_);
  if (!changed()) return set;
  std::map<std::uint64_t, cdx::NodeImage> images;
  // A node that was edited and then left the tree is still listed, so an emptied leaf gets an
  // image too.
  for (const std::uint32_t number : dirty_) {
    cdx::NodeImage image;
    image.offset = info_.shape.offsetOf(number);
    image.after = encodeNode(nodes_.at(number), info_.shape);
    if (image.offset < sizeBefore_) image.before = file_.bytesAt(image.offset, info_.shape.blockBytes);
    images[image.offset] = std::move(image);
  }
  const std::uint32_t pages = static_cast<std::uint32_t>(set.sizeAfter / 512);
  if (file_.kind() == FileKind::kNdx) {
    cdx::NodeImage h;
    h.before = file_.ndxHeader().raw;
    h.after = h.before;
    patch32(h.after, 0, root_);
    patch32(h.after, 4, std::max(file_.ndxHeader().blocks, pages));
    images[0] = std::move(h);
  } else {
    cdx::NodeImage h;
    h.before = file_.mdxHeader().raw.substr(0, 512);
    h.after = h.before;
    patch32(h.after, 32, pages);
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    // tm_year counts from 1900 and tm_mon from 0: 15 March 2024, taken in UTC, is stored as 124,
    // 3, 15.
    h.after[44] = static_cast<char>(tm.tm_year);
    h.after[45] = static_cast<char>(tm.tm_mon + 1);
    h.after[46] = static_cast<char>(tm.tm_mday);
    images[0] = std::move(h);
    cdx::NodeImage t;
    t.offset = std::uint64_t{info_.headerPage} * 512;
    t.before = file_.tagHeader(info_.tableSlot).raw.substr(0, 512);
    t.after = t.before;
    patch32(t.after, 0, root_);
    patch32(t.after, 4, pages);
    images[t.offset] = std::move(t);
  }
  for (auto& [offset, image] : images) set.images.push_back(std::move(image));
  return set;
}

FileEditor::FileEditor(IndexFile& file) : file_(file), end_(firstNewNode(file)) {}

// The editors keep a reference to end_, so this object must stay at one address once a tag has
// been asked for.
TagEditor& FileEditor::tag(std::size_t tag) {
  std::unique_ptr<TagEditor>& editor = tags_[tag];
  if (!editor) editor.reset(new TagEditor(file_, tag, &end_));
  return *editor;
}

bool FileEditor::changed() const {
  for (const auto& [t, editor] : tags_)
    if (editor->changed()) return true;
  return false;
}

ChangeSet FileEditor::changes() const {
  ChangeSet set;
  set.sizeBefore = file_.size();
  set.sizeAfter = std::max(set.sizeBefore, end_);
  std::map<std::uint64_t, cdx::NodeImage> images;  // the file header comes from every tag alike
  // An untouched editor adds no images. Changed tags of an .mdx all patch the same header page,
  // and their page counts agree because they come from the shared end_.
  for (const auto& [t, editor] : tags_)
    for (cdx::NodeImage& image : editor->changes().images) images[image.offset] = std::move(image);
  for (auto& [offset, image] : images) set.images.push_back(std::move(image));
  return set;
}

}  // namespace kuvo::table::mdx
