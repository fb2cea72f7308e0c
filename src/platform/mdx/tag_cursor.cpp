// Moving through one tag's tree; see tag_cursor.h.
#include "platform/mdx/tag_cursor.h"

#include "platform/files/errors.h"

namespace kuvo::table::mdx {

// Walks one tag's tree in key order by keeping the whole path from the root and climbing it to
// reach the neighbouring subtree. top, bottom and seekLowerBound build a fresh path; next and prev
// shift the index in the current leaf and climb when it runs out. A new path is built in a local
// and moved into path_ on success, which is how a failed move leaves the position alone.
// startOperation must run before the first load, since it fills the budget that load draws on.
TagOrder::TagOrder(const TagInfo& tag) : TagOrder(tag.form, tag.descending) {}

TagCursor::TagCursor(const IndexFile& file, const TagInfo& tag) : file_(file), tag_(tag), order_(tag) {}

// A file of 10240 bytes gets 20 + 64 + 2 = 86 loads.
void TagCursor::startOperation() const { loadsLeft_ = file_.size() / 512 + 2 * kMaxDepth + 2; }

std::shared_ptr<const TreeNode> TagCursor::load(std::uint32_t number) const {
  if (loadsLeft_ == 0) throw CorruptFile(file_.path() + ": tag " + tag_.name + " has a cycle in its tree");
  --loadsLeft_;
  return file_.node(tag_, number);
}

void TagCursor::push(Path& path, std::uint32_t number, std::size_t index) const {
  if (path.size() >= kMaxDepth) throw CorruptFile(file_.path() + ": tag " + tag_.name + " is deeper than any sound tree");
  path.push_back({load(number), number, index});
}

bool TagCursor::descendEdge(Path& path, bool first) const {
  for (;;) {
    Step& s = path.back();
    const TreeNode& n = *s.node;
    if (n.leaf) {
      // The path still ends at the empty leaf, so the caller can go on from there with stepLeaf.
      if (n.size() == 0) return false;
      s.index = first ? 0 : n.size() - 1;
      return true;
    }
    s.index = first ? 0 : n.size();
    push(path, n.child(s.index), 0);
  }
}

// On false the path has been emptied, so callers pass a copy or a path they can drop.
bool TagCursor::stepLeaf(Path& path, bool forward) const {
  for (;;) {
    // Up to the nearest level with a child on that side.
    while (!path.empty()) {
      Step& s = path.back();
      if (!s.node->leaf && (forward ? s.index < s.node->size() : s.index > 0)) break;
      path.pop_back();
    }
    if (path.empty()) return false;
    Step& s = path.back();
    s.index = forward ? s.index + 1 : s.index - 1;
    push(path, s.node->child(s.index), 0);
    if (descendEdge(path, forward)) return true;
    // An empty leaf: on to the next one.
  }
}

bool TagCursor::top() {
  startOperation();
  Path p;
  push(p, tag_.root, 0);
  if (!descendEdge(p, true) && !stepLeaf(p, true)) return false;
  path_ = std::move(p);
  return true;
}

bool TagCursor::bottom() {
  startOperation();
  Path p;
  push(p, tag_.root, 0);
  if (!descendEdge(p, false) && !stepLeaf(p, false)) return false;
  path_ = std::move(p);
  return true;
}

bool TagCursor::next() {
  if (!valid()) return false;
  startOperation();
  Step& s = path_.back();
  if (s.index + 1 < s.node->size()) {
    ++s.index;
    return true;
  }
  Path p = path_;
  if (!stepLeaf(p, true)) return false;
  path_ = std::move(p);
  return true;
}

bool TagCursor::prev() {
  if (!valid()) return false;
  startOperation();
  Step& s = path_.back();
  if (s.index > 0) {
    --s.index;
    return true;
  }
  Path p = path_;
  if (!stepLeaf(p, false)) return false;
  path_ = std::move(p);
  return true;
}

bool TagCursor::seekLowerBound(std::string_view key) {
  startOperation();
  Path p;
  push(p, tag_.root, 0);
  for (;;) {
    Step& s = p.back();
    const TreeNode& n = *s.node;
    std::size_t i = 0;
    while (i < n.size() && order_.compareKeys(n.keys[i], key) < 0) ++i;
    // A key equal to a branch key goes into the child that key bounds, as the run of equal keys
    // may begin there: with keys [C, H], H takes child 1 and K child 2.
    s.index = i;
    if (n.leaf) break;
    push(p, n.child(i), 0);
  }
  if (p.back().index >= p.back().node->size() && !stepLeaf(p, true)) return false;
  path_ = std::move(p);
  return true;
}

bool TagCursor::seekEntry(std::string_view key, std::uint32_t recno) {
  Path start = path_;
  if (!seekLowerBound(key)) return false;
  while (order_.compareKeys(this->key(), key) == 0) {
    if (this->recno() == recno) return true;
    // Equal keys run by rising record number: with records 3, 7 and 9, a search for 8 stops at 9
    // and puts the saved path back.
    if (this->recno() > recno || !next()) break;
  }
  path_ = std::move(start);
  return false;
}

// Needs valid(). The reference points into a node the path holds, so copy the key before moving
// the cursor.
const std::string& TagCursor::key() const { return path_.back().node->keys[path_.back().index]; }
std::uint32_t TagCursor::recno() const { return path_.back().node->numbers[path_.back().index]; }

void TagCursor::walk(const std::function<bool(const std::string& key, std::uint32_t recno)>& visit) {
  if (!top()) return;
  // This one budget covers all the leaf steps below, so a cycle among the leaves ends the walk.
  startOperation();
  for (;;) {
    const Step& s = path_.back();
    const TreeNode& leaf = *s.node;
    for (std::size_t i = s.index; i < leaf.size(); ++i) {
      path_.back().index = i;
      // visit must not move this cursor, because leaf refers to a node held by path_.
      if (!visit(leaf.keys[i], leaf.numbers[i])) return;
    }
    path_.back().index = leaf.size() - 1;
    Path p = path_;
    if (!stepLeaf(p, true)) return;
    path_ = std::move(p);
  }
}

}  // namespace kuvo::table::mdx
