// Positioning in a tag: descents, leaf steps, seeks and the whole walk.
#include "platform/cdx/tag_cursor.h"

#include "platform/files/errors.h"

namespace kuvo::table::cdx {
namespace {

[[noreturn]] void tooDeep(const std::string& path) {
  throw CorruptFile(path + ": an index tree is deeper than any sound one (a cycle of nodes)");
}

}  // namespace

TagOrder::TagOrder(const TagInfo& tag) : descending_(tag.descending()), shape_(tag.shape()) {}

TagCursor::TagCursor(const IndexFile& file, std::uint32_t root, const TagOrder& order)
    : file_(file), root_(root), order_(order), shape_(order.shape()) {}

// A load counts against the budget even when the node comes from the cache, so a cycle of cached
// nodes ends too.
std::shared_ptr<const Node> TagCursor::load(std::uint32_t offset) const {
  if (loadsLeft_ == 0)
    throw CorruptFile(file_.path() + ": an index tree reaches its nodes more than once (a cycle of nodes)");
  --loadsLeft_;
  return file_.node(offset, shape_);
}

// A file of 10240 bytes gets 10240 / 512 + 2 * 48 = 116 loads.
void TagCursor::startOperation() const { loadsLeft_ = file_.size() / kNodeSize + 2 * kMaxDepth; }

// Follows the index already set in the last step, so the caller chooses the starting child. On
// false `path` stops at the empty node, from where stepLeaf() can go on.
bool TagCursor::descendEdge(Path& path, bool first) const {
  for (;;) {
    const Step& at = path.back();
    if (at.node->leaf()) return !at.node->entries.empty();
    if (path.size() >= kMaxDepth) tooDeep(file_.path());
    if (at.node->entries.empty()) return false;  // an empty interior node: nothing below it
    auto child = load(at.node->entries[at.index].child);
    const std::size_t index = first || child->entries.empty() ? 0 : child->entries.size() - 1;
    path.push_back({std::move(child), index});
  }
}

// Goes by way of the parents, not the sibling links: drops the leaf, climbs to the nearest
// ancestor with a child left in that direction, and descends from there. On false `path` has been
// emptied, so callers pass a copy or a local.
bool TagCursor::stepLeaf(Path& path, bool forward) const {
  // Bounded: every round moves to a later (earlier) child of some node of
  // a tree at most kMaxDepth deep, and the walk ends at the root's edge.
  for (;;) {
    path.pop_back();
    while (!path.empty()) {
      Step& s = path.back();
      if (forward ? s.index + 1 < s.node->entries.size() : s.index > 0) break;
      path.pop_back();
    }
    if (path.empty()) return false;
    Step& s = path.back();
    s.index = forward ? s.index + 1 : s.index - 1;
    auto child = load(s.node->entries[s.index].child);
    const std::size_t index = forward || child->entries.empty() ? 0 : child->entries.size() - 1;
    path.push_back({std::move(child), index});
    if (path.size() > kMaxDepth) tooDeep(file_.path());
    if (descendEdge(path, forward)) return true;
    // an empty leaf (or interior node): go on to the one after it
  }
}

// The new path is stored on success only, which keeps the cursor in place after a failed move. If
// the first leaf is empty, stepLeaf() looks for a later one with an entry.
bool TagCursor::top() {
  startOperation();
  Path path{{load(root_), 0}};
  if (!descendEdge(path, true) && !stepLeaf(path, true)) return false;
  path_ = std::move(path);
  return true;
}

bool TagCursor::bottom() {
  startOperation();
  auto root = load(root_);
  // descendEdge() uses the root's index as given, so it must already name the last child; an empty
  // root gets 0 to keep the subtraction from wrapping.
  const std::size_t last = root->entries.empty() ? 0 : root->entries.size() - 1;
  Path path{{std::move(root), last}};
  if (!descendEdge(path, false) && !stepLeaf(path, false)) return false;
  path_ = std::move(path);
  return true;
}

// Inside a leaf a move costs no load. An unset cursor gives false rather than starting at the top.
bool TagCursor::next() {
  if (path_.empty()) return false;
  Step& leaf = path_.back();
  if (leaf.index + 1 < leaf.node->entries.size()) {
    ++leaf.index;
    return true;
  }
  startOperation();
  Path path = path_;
  if (!stepLeaf(path, true)) return false;
  path_ = std::move(path);
  return true;
}

bool TagCursor::prev() {
  if (path_.empty()) return false;
  Step& leaf = path_.back();
  if (leaf.index > 0) {
    --leaf.index;
    return true;
  }
  startOperation();
  Path path = path_;
  if (!stepLeaf(path, false)) return false;
  path_ = std::move(path);
  return true;
}

// An interior entry repeats the last entry of its child. With entries C, F and K a search for D
// takes F's child; one for M is past them all and goes down the last children to the position
// after the final entry. The path can end at an empty interior node, so callers test leaf().
TagCursor::Path TagCursor::descendTo(const std::function<int(const Entry&, bool)>& compareToTarget) const {
  Path path{{load(root_), 0}};
  for (;;) {
    Step& s = path.back();
    const auto& entries = s.node->entries;
    std::size_t lo = 0, hi = entries.size();
    while (lo < hi) {  // the first entry not before the target
      const std::size_t mid = (lo + hi) / 2;
      if (compareToTarget(entries[mid], !s.node->leaf()) < 0) lo = mid + 1;
      else hi = mid;
    }
    s.index = lo;
    if (s.node->leaf()) return path;
    if (lo == entries.size()) {
      // After every entry of this subtree: the target belongs at the end
      // of its last leaf.
      if (entries.empty()) return path;
      s.index = entries.size() - 1;
      while (!path.back().node->leaf()) {
        if (path.size() >= kMaxDepth) tooDeep(file_.path());
        const Step& at = path.back();
        if (at.node->entries.empty()) return path;
        auto child = load(at.node->entries[at.index].child);
        const std::size_t n = child->entries.size();
        const std::size_t index = child->leaf() ? n : (n == 0 ? 0 : n - 1);
        path.push_back({std::move(child), index});
      }
      return path;
    }
    if (path.size() >= kMaxDepth) tooDeep(file_.path());
    path.push_back({load(entries[lo].child), 0});
  }
}

// Interior keys of a standard tree can't tell equal keys apart, so the descent lands on the first
// leaf that may hold the key. To find record 7 when the leaves hold A1 to A4 and A5 to A9, it ends
// past A4, steps to the next leaf and reads on to A7. An entry after the target ends the search.
bool TagCursor::seekEntry(std::string_view key, std::uint32_t recno) {
  startOperation();
  const bool withRecno = order_.interiorHasRecno();
  Path path = descendTo([&](const Entry& e, bool interior) {
    if (interior && !withRecno) return order_.compareKeys(e.key, key);
    return order_.compare(e.key, e.recno, key, recno);
  });
  // Scan on from there: past equal keys of lower records (standard trees),
  // and past empty or stale leaves.
  for (;;) {
    const Step& leaf = path.back();
    if (!leaf.node->leaf()) return false;
    if (leaf.index < leaf.node->entries.size()) {
      const Entry& e = leaf.node->entries[leaf.index];
      const int c = order_.compare(e.key, e.recno, key, recno);
      if (c == 0) {
        path_ = std::move(path);
        return true;
      }
      if (c > 0) return false;
      ++path.back().index;
      continue;
    }
    if (!stepLeaf(path, true)) return false;
  }
}

// True alone does not mean a match: with SAND, SMITH and TODD in ascending order, "SM" finds SMITH
// and "SN" finds TODD.
bool TagCursor::seekLowerBound(std::string_view key) {
  startOperation();
  Path path = descendTo([&](const Entry& e, bool) { return order_.comparePrefix(e.key, key); });
  for (;;) {
    const Step& leaf = path.back();
    if (!leaf.node->leaf()) return false;
    if (leaf.index < leaf.node->entries.size()) {
      if (order_.comparePrefix(leaf.node->entries[leaf.index].key, key) >= 0) {
        path_ = std::move(path);
        return true;
      }
      ++path.back().index;
      continue;
    }
    if (!stepLeaf(path, true)) return false;
  }
}

// Needs valid(). The reference points into the node that path_ holds, so copy the key before
// moving the cursor.
const std::string& TagCursor::key() const { return path_.back().node->entries[path_.back().index].key; }
std::uint32_t TagCursor::recno() const { return path_.back().node->entries[path_.back().index].recno; }

void TagCursor::walk(const std::function<bool(const std::string&, std::uint32_t)>& visit) {
  // One budget of node loads for the whole walk: a sound tree loads each
  // of its nodes once.
  if (!top()) return;
  for (;;) {
    const Step& leaf = path_.back();
    for (std::size_t i = leaf.index; i < leaf.node->entries.size(); ++i)
      if (!visit(leaf.node->entries[i].key, leaf.node->entries[i].recno)) return;
    // Unlike next(), this does not renew the budget. The index in path_ is not advanced entry by
    // entry, so after a walk the cursor stands at the first entry of the last leaf reached.
    Path path = path_;
    if (!stepLeaf(path, true)) return;
    path_ = std::move(path);
  }
}

}  // namespace kuvo::table::cdx
