// The verifier's walk; the invariants are numbered in cdx_check.h.
#include "platform/cdx/cdx_check.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "platform/cdx/tag_cursor.h"
#include "platform/files/errors.h"

namespace kuvo::table::cdx {
namespace {

struct Fault {
  std::string what;
};

// The walk over one tree, from the root down and left to right. The members gather what has been
// seen so far and run() does not reset them, so an object serves for one run() on one root.
class TreeCheck {
 public:
  TreeCheck(const IndexFile& file, std::uint32_t root, const TagOrder& order, bool unique, std::uint32_t recordCount,
            std::string name)
      : file_(file),
        root_(root),
        order_(order),
        unique_(unique),
        recordCount_(recordCount),
        name_(std::move(name)),
        seen_(static_cast<std::size_t>(file.size() / kNodeSize) + 1, false) {}

  // Throws Fault (or the file's own CorruptFile) at the first fault.
  void run(CheckReport& report);
  // Tells whether run() came upon a node at `offset`, so it means something only after run().
  // Offsets off a boundary or past the end give false; offset 1536 looks at slot 3.
  bool reached(std::uint32_t offset) const {
    const std::size_t slot = offset / kNodeSize;
    return offset % kNodeSize == 0 && slot < seen_.size() && seen_[slot];
  }

 private:
  struct Frame {
    std::shared_ptr<const Node> node;
    std::size_t next = 0;  // the next child to visit
    int level = 0;
  };
  [[noreturn]] void fail(const std::string& what) const { throw Fault{name_ + ": " + what}; }
  std::string at(std::uint32_t offset) const { return "the node at " + std::to_string(offset); }
  std::shared_ptr<const Node> visit(std::uint32_t offset, int level);
  void leafEntries(const Node& leaf);
  void links(const Node& node, int level);

  const IndexFile& file_;
  std::uint32_t root_;
  TagOrder order_;
  bool unique_;
  std::uint32_t recordCount_;
  std::string name_;
  std::vector<bool> seen_;
  std::vector<std::uint32_t> lastAtLevel_;  // the node visited last at each level
  std::optional<Entry> previous_;           // the last leaf entry so far
  std::optional<Entry> bound_;              // an interior entry the next leaf entry must come after
  int leafLevel_ = -1;
  std::uint64_t entries_ = 0;
};

// Checks one node by itself and against its level, and returns it for the walk. The offset must
// pass before seen_ is indexed by it, since child pointers come from the file and may hold any
// value.
std::shared_ptr<const Node> TreeCheck::visit(std::uint32_t offset, int level) {
  if (level >= static_cast<int>(kMaxDepth)) fail("the tree is deeper than any sound one");
  if (!nodeOffsetValid(offset, file_.size())) fail(at(offset) + " lies outside the file or off a node boundary");
  const std::size_t slot = offset / kNodeSize;
  if (seen_[slot]) fail(at(offset) + " is reached twice");
  // Marked before the node's children are followed, so a pointer back to an ancestor is stopped as
  // a second arrival and the walk cannot go round for ever.
  seen_[slot] = true;
  auto node = file_.node(offset, order_.shape());
  if (node->root() != (level == 0)) fail(at(offset) + (level == 0 ? " is the root but not flagged so" : " is flagged root but is not"));
  if (node->entries.empty() && level > 0) fail(at(offset) + " is empty");
  if (node->entries.empty() && !node->leaf()) fail("the root is an empty interior node");
  if (node->leaf() && order_.shape().layout == Layout::kCompact) {
    const std::string bytes = file_.bytesAt(offset);
    const std::string problem = leafPackingProblem(reinterpret_cast<const std::uint8_t*>(bytes.data()), order_.shape());
    if (!problem.empty()) fail(at(offset) + " has " + problem);
  }
  links(*node, level);
  return node;
}

// Relies on the walk reaching the nodes of a level from left to right. If level 1 is met as 1024,
// then 1536, the left link of 1536 must be 1024 and the right link of 1024 must be 1536. The first
// node of a level finds kNoNode here, so its left link must be that too.
void TreeCheck::links(const Node& node, int level) {
  if (lastAtLevel_.size() <= static_cast<std::size_t>(level)) lastAtLevel_.resize(static_cast<std::size_t>(level) + 1, kNoNode);
  const std::uint32_t before = lastAtLevel_[static_cast<std::size_t>(level)];
  if (node.left != before)
    fail(at(node.offset) + " has the left sibling " + std::to_string(static_cast<std::int32_t>(node.left)) +
         " where the node before it is " + std::to_string(static_cast<std::int32_t>(before)));
  if (before != kNoNode) {
    const auto previous = file_.node(before, order_.shape());
    if (previous->right != node.offset) fail(at(before) + "'s right sibling is not the node after it, " + std::to_string(node.offset));
  }
  lastAtLevel_[static_cast<std::size_t>(level)] = node.offset;
}

void TreeCheck::leafEntries(const Node& leaf) {
  for (const Entry& e : leaf.entries) {
    if (e.recno == 0 || (recordCount_ != 0 && e.recno > recordCount_))
      fail(at(leaf.offset) + " names record " + std::to_string(e.recno) + ", outside the table");
    if (previous_) {
      const int c = order_.compare(e.key, e.recno, previous_->key, previous_->recno);
      // c == 0 is a fault too: a key may come twice, but not with the same record number.
      if (c <= 0) fail(at(leaf.offset) + " holds an entry out of order (record " + std::to_string(e.recno) + ")");
      if (unique_ && order_.compareKeys(e.key, previous_->key) == 0)
        fail(at(leaf.offset) + " repeats a key of a unique tag (record " + std::to_string(e.recno) + ")");
    }
    if (bound_) {
      const int c = order_.interiorHasRecno() ? order_.compare(e.key, e.recno, bound_->key, bound_->recno)
                                               : order_.compareKeys(e.key, bound_->key);
      // Without record numbers in the interior entries only keys can be compared, and a run of
      // equal keys may go on into the next node, so equality passes. With them the entry must be
      // strictly later.
      if (order_.interiorHasRecno() ? c <= 0 : c < 0)
        fail(at(leaf.offset) + " begins before its parent's entry for the node before it");
      bound_.reset();
    }
    previous_ = e;
    ++entries_;
  }
}

// Depth first with an explicit stack: an interior node stays on it and comes to the top again
// after each child, which is when that child's separator is tested and the next child is taken.
void TreeCheck::run(CheckReport& report) {
  std::vector<Frame> stack;
  stack.push_back({visit(root_, 0), 0, 0});
  while (!stack.empty()) {
    Frame& top = stack.back();
    const Node& node = *top.node;
    if (node.leaf()) {
      if (leafLevel_ < 0) leafLevel_ = top.level;
      if (top.level != leafLevel_) fail(at(node.offset) + " is a leaf at another depth than the first leaf");
      leafEntries(node);
      stack.pop_back();
      continue;
    }
    if (top.next > 0) {
      // Back from child next-1: its subtree's last entry is not after the
      // interior entry that stands for it.
      const Entry& separator = node.entries[top.next - 1];
      if (previous_) {
        const int c = order_.interiorHasRecno()
                          ? order_.compare(previous_->key, previous_->recno, separator.key, separator.recno)
                          : order_.compareKeys(previous_->key, separator.key);
        if (c > 0) fail(at(node.offset) + " has an entry before the last entry of its child " + std::to_string(separator.child));
      }
      // On the way up an ancestor replaces this with its own separator, so the next leaf is tested
      // against the one set last.
      bound_ = separator;
    }
    if (top.next == node.entries.size()) {
      stack.pop_back();
      continue;
    }
    const std::uint32_t child = node.entries[top.next].child;
    const int level = top.level + 1;
    // Advanced before the push, which may move the frames in memory and leave `top` dangling.
    ++top.next;
    stack.push_back({visit(child, level), 0, level});
  }
  // links() tests a right link only when the next node turns up, so the last node of each level is
  // left for here.
  for (std::size_t level = 0; level < lastAtLevel_.size(); ++level) {
    const auto last = file_.node(lastAtLevel_[level], order_.shape());
    if (last->right != kNoNode) fail(at(last->offset) + " is the last of its level but has a right sibling");
  }
  // Added to, not set, because checkIndexFile() passes one report through its tags: entries sum up
  // and depth keeps the deepest. A tag whose walk fails adds nothing.
  report.entries += entries_;
  report.depth = std::max(report.depth, static_cast<int>(lastAtLevel_.size()));
}

// Must follow tree.run(), which fills what reached() reads. It looks at the head of the list alone
// and does not follow the list.
void checkFreeList(const TreeCheck& tree, const IndexHeader& header, const IndexFile& file, const std::string& name) {
  if (!header.hasFreeNodes()) return;
  if (!nodeOffsetValid(header.freeList, file.size()))
    throw Fault{name + ": the free-list head lies outside the file or off a node boundary"};
  if (tree.reached(header.freeList)) throw Fault{name + ": the free-list head is a node of the tree"};
}

CheckReport guarded(const std::function<void(CheckReport&)>& check) {
  CheckReport report;
  try {
    check(report);
  } catch (const Fault& f) {
    report.problem = f.what;
  } catch (const TableError& e) {
    report.problem = e.what();
  }
  return report;
}

void checkOneTag(const IndexFile& file, std::size_t tag, std::uint32_t recordCount, CheckReport& report) {
  const TagInfo& info = file.tags().at(tag);
  TreeCheck tree(file, info.header.root, TagOrder(info), info.unique() || info.candidate(), recordCount,
                 "tag " + info.name);
  tree.run(report);
  checkFreeList(tree, info.header, file, "tag " + info.name);
}

}  // namespace

CheckReport checkTag(const IndexFile& file, std::size_t tag, std::uint32_t recordCount) {
  return guarded([&](CheckReport& report) { checkOneTag(file, tag, recordCount, report); });
}

CheckReport checkIndexFile(const IndexFile& file, std::uint32_t recordCount) {
  return guarded([&](CheckReport& report) {
    if (file.kind() == FileKind::kCompound) {
      // The directory: tag names in order, each once, and (from its
      // record numbers) the tags' headers, which the file read at opening.
      CheckReport directory;
      // In the directory the record number of an entry is a tag header's offset, so no record
      // bound is given, and the counts go to a report of their own that is dropped.
      TreeCheck tree(file, file.fileHeader().root, TagOrder(false, directoryShape()), true, 0, "the tag directory");
      tree.run(directory);
      checkFreeList(tree, file.fileHeader(), file, "the tag directory");
      // A tag header is 1024 bytes, two node slots, so both are tested: a header at 3072 also
      // covers 3584.
      for (const TagInfo& tag : file.tags())
        if (tree.reached(tag.headerOffset) || tree.reached(tag.headerOffset + kNodeSize))
          throw Fault{"the tag directory: the header of tag " + tag.name + " overlaps the directory's nodes"};
    }
    for (std::size_t tag = 0; tag < file.tags().size(); ++tag) checkOneTag(file, tag, recordCount, report);
  });
}

}  // namespace kuvo::table::cdx
