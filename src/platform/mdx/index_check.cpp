// The verifier; see index_check.h.
#include "platform/mdx/index_check.h"

#include <cmath>
#include <optional>
#include <vector>

#include "platform/files/errors.h"
#include "platform/mdx/tag_cursor.h"

namespace kuvo::table::mdx {
namespace {

// Walks an index tag's tree from its root, depth first and left to right, and reports the first
// fault as text. A fault found anywhere in the recursion is thrown as a Fault and becomes the
// report's problem line in TagChecker::run. The walk carries the last entry from leaf to leaf, so
// order is checked across node borders as well as inside nodes. The map of taken pages belongs to
// the caller: checkTag makes one for its tag, while checkIndexFile passes one through all tags so
// that a node shared by two of them shows up.
struct Fault {
  std::string what;
};

class TagChecker {
 public:
  TagChecker(const IndexFile& file, const TagInfo& tag, std::uint32_t recordCount, std::vector<bool>& seen)
      : file_(file), tag_(tag), order_(tag), recordCount_(recordCount), seen_(seen) {}

  CheckReport run() {
    CheckReport report;
    try {
      // An .ndx file needs at least two blocks, the header and one node.
      if (file_.kind() == FileKind::kNdx && file_.ndxHeader().blocks * std::uint64_t{512} < 1024)
        fail("the header counts " + std::to_string(file_.ndxHeader().blocks) + " blocks");
      visit(tag_.root, 0, nullptr, nullptr, true);
      report.entries = entries_;
      // Depths count from 0 inside the walk and from 1 in the report: a root that is itself a leaf
      // gives 1.
      report.depth = leafDepth_ < 0 ? 1 : leafDepth_ + 1;
    } catch (const Fault& f) {
      report.problem = file_.path() + ": tag " + tag_.name + ": " + f.what;
    } catch (const TableError& e) {
      // Messages from IndexFile already begin with the path, so nothing is put in front.
      report.problem = e.what();
    }
    return report;
  }

 private:
  [[noreturn]] void fail(const std::string& what) { throw Fault{what}; }

  void checkKey(const std::string& key, std::uint32_t number) {
    if (tag_.form == KeyForm::kBcd && !bcdValid(key)) fail("node " + std::to_string(number) + " holds a key that is not a BCD number");
    if (tag_.form == KeyForm::kDouble && std::isnan(doubleOfKey(key)))
      fail("node " + std::to_string(number) + " holds a key that is not a number");
  }

  // `low`/`high`: the keys the subtree's keys lie between (branch keys above it).
  void visit(std::uint32_t number, int depth, const std::string* low, const std::string* high, bool root) {
    const std::string where = "node " + std::to_string(number);
    // Tested before the node is read, which also bounds the recursion on a damaged file.
    if (depth >= static_cast<int>(kMaxDepth)) fail("deeper than any sound tree at " + where);
    if (!file_.nodeNumberValid(tag_, number)) fail(where + " lies outside the file or over a header");
    if (file_.kind() == FileKind::kNdx && number >= file_.ndxHeader().blocks)
      fail(where + " lies past the header's block count " + std::to_string(file_.ndxHeader().blocks));
    const std::size_t firstBlock = number;
    const std::size_t blocks = tag_.shape.blockBytes / 512;
    // Node numbers count 512-byte pages, so a 1024-byte node 8 takes pages 8 and 9, and a node
    // starting at 9 would be caught as an overlap. Marking comes before the descent, so a child
    // that points back to an ancestor is caught too.
    for (std::size_t b = firstBlock; b < firstBlock + blocks; ++b) {
      if (b >= seen_.size()) fail(where + " lies outside the file");
      if (seen_[b]) fail(where + " is reached twice (a cycle, a shared node, or a node over a header)");
      seen_[b] = true;
    }
    // This pointer must live until the children are done: the bounds passed down point into its
    // keys, and the cache may drop the node meanwhile.
    const std::shared_ptr<const TreeNode> n = file_.node(tag_, number);
    if (n->size() > tag_.shape.maxKeys)
      fail(where + " holds " + std::to_string(n->size()) + " keys, more than " + std::to_string(tag_.shape.maxKeys));
    for (std::size_t i = 0; i < n->size(); ++i) {
      checkKey(n->keys[i], number);
      // Equality with either bound is allowed, since entries of one key may continue in the next
      // node.
      if (low && order_.compareKeys(n->keys[i], *low) < 0) fail(where + " holds a key before its parent's bound");
      if (high && order_.compareKeys(n->keys[i], *high) > 0) fail(where + " holds a key after its parent's key");
    }
    if (n->leaf) {
      if (leafDepth_ < 0) leafDepth_ = depth;
      if (leafDepth_ != depth) fail("leaves at depths " + std::to_string(leafDepth_ + 1) + " and " + std::to_string(depth + 1));
      if (n->size() == 0 && !root) fail(where + " is an empty leaf");
      for (std::size_t i = 0; i < n->size(); ++i) {
        const std::uint32_t recno = n->numbers[i];
        // Record 0 is refused even when no record count was given.
        if (recno == 0 || (recordCount_ != 0 && recno > recordCount_))
          fail(where + " names record " + std::to_string(recno) + " of " + std::to_string(recordCount_));
        if (entries_ > 0) {
          const int c = order_.compare(n->keys[i], recno, lastKey_, lastRecno_);
          // Equal keys need rising record numbers, so an exact repeat of an entry is a fault as
          // well.
          if (c <= 0) fail(where + ": the entry of record " + std::to_string(recno) + " is out of order");
          if (tag_.unique && order_.compareKeys(n->keys[i], lastKey_) == 0)
            fail(where + ": the unique tag holds one key for records " + std::to_string(lastRecno_) + " and " +
                 std::to_string(recno));
        }
        // A copy, because the next entry may be in another leaf.
        lastKey_ = n->keys[i];
        lastRecno_ = recno;
        ++entries_;
      }
      return;
    }
    if (n->size() == 0) fail(where + " is a branch without keys");
    // A branch has one child more than keys. With keys G and P the children hold keys up to G,
    // from G to P, and from P on; the outer two take their open side from the parent's bounds.
    for (std::size_t i = 0; i <= n->size(); ++i) {
      const std::string* childLow = i == 0 ? low : &n->keys[i - 1];
      const std::string* childHigh = i < n->size() ? &n->keys[i] : high;
      visit(n->child(i), depth + 1, childLow, childHigh, false);
    }
  }

  const IndexFile& file_;
  const TagInfo& tag_;
  TagOrder order_;
  std::uint32_t recordCount_;
  std::vector<bool>& seen_;
  int leafDepth_ = -1;
  std::uint64_t entries_ = 0;
  std::string lastKey_;
  std::uint32_t lastRecno_ = 0;
};

// One bit per page of the file, the headers' pages set: a node over
// one of them is a fault like a node reached twice.
std::vector<bool> pagesWithHeadersTaken(const IndexFile& file) {
  // The extra bit covers a last page that is only partly there.
  std::vector<bool> seen(static_cast<std::size_t>(file.size() / 512 + 1), false);
  if (file.kind() == FileKind::kNdx) {
    seen[0] = true;
  } else {
    for (std::size_t p = 0; p < kMdxHeaderBytes / kPage && p < seen.size(); ++p) seen[p] = true;
    for (const TagInfo& tag : file.tags())
      if (tag.headerPage < seen.size()) seen[tag.headerPage] = true;
  }
  return seen;
}

}  // namespace

CheckReport checkTag(const IndexFile& file, std::size_t tag, std::uint32_t recordCount) {
  std::vector<bool> seen = pagesWithHeadersTaken(file);
  // An out-of-range tag number makes at() throw here, outside the handling in run.
  return TagChecker(file, file.tags().at(tag), recordCount, seen).run();
}

CheckReport checkIndexFile(const IndexFile& file, std::uint32_t recordCount) {
  std::vector<bool> seen = pagesWithHeadersTaken(file);
  CheckReport total;
  for (const TagInfo& tag : file.tags()) {
    CheckReport r = TagChecker(file, tag, recordCount, seen).run();
    // Later tags are not walked after a fault, and the report returned is that tag's own, not the
    // totals.
    if (!r.ok()) return r;
    total.entries += r.entries;
    total.depth = std::max(total.depth, r.depth);
  }
  return total;
}

}  // namespace kuvo::table::mdx
