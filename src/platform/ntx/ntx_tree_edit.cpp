// NtxFile's entry edits inside a change: insertion with rotation into a
// sibling and splits, removal with merges and redistribution, over the
// change's own copies of the pages (every page on an edited path is
// written anew by the change; nothing is written here).
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/files/errors.h"
#include "platform/files/le.h"
#include "platform/ntx/ntx_file.h"
#include "platform/ntx/ntx_format.h"

namespace kuvo::table::ntx {

// ---- the change's view of the pages ---------------------------------------

Node NtxFile::load(std::uint32_t offset) {
  if (auto it = pending_.find(offset); it != pending_.end()) return it->second;
  return nodeOf(*cache_.get(offset), header_);
}

std::shared_ptr<const Page> NtxFile::pageAt(std::uint32_t offset) {
  if (auto it = pending_.find(offset); it != pending_.end()) return std::make_shared<Page>(pageOf(it->second, header_));
  return cache_.get(offset);
}

void NtxFile::store(const Node& node) {
  Node kept = node;
  kept.dirty = false;
  pending_[node.offset] = std::move(kept);
}

std::uint32_t NtxFile::allocatePage() {
  // The head of the free chain, unless it is no page of the file or one
  // the old tree still uses (the root, or a page freed by this change).
  const std::uint32_t head = header_.freePage;
  const std::uint64_t size = file_.size();
  if (validPage(head, size) && head != header_.root && !fresh_.count(head) && !pending_.count(head) &&
      std::find(freedLater_.begin(), freedLater_.end(), head) == freedLater_.end()) {
    std::string raw(kPageSize, '\0');
    file_.readExact(head, raw.data(), kPageSize, "a free index page");
    // A page of ours names the next; one another program freed names none.
    const std::optional<std::uint32_t> next = nextFreePage(raw);
    header_.freePage = next && validPage(*next, size) && *next != head ? *next : 0;
    fresh_.insert(head);
    takenFree_.emplace_back(head, std::move(raw));  // put back if the change fails
    return head;
  }
  header_.freePage = 0;
  const std::uint64_t offset = nextFreeOffset_;
  if (offset > 0xFFFFFC00ull) throw StoreRefused(file_.path() + ": the index file is full");
  nextFreeOffset_ += kPageSize;
  fresh_.insert(static_cast<std::uint32_t>(offset));
  return static_cast<std::uint32_t>(offset);
}

void NtxFile::releasePage(std::uint32_t offset) {
  pending_.erase(offset);
  freedLater_.push_back(offset);
}

// ---- the entry queries ------------------------------------------------------

bool NtxFile::hasEntry(std::string_view keyIn, std::uint32_t recno) {
  std::string key(keyIn);
  key.resize(header_.keyLength, ' ');
  const bool listed = seekEntry(key, recno);
  stack_.clear();
  return listed;
}

std::uint32_t NtxFile::holderOf(std::string_view keyIn) {
  std::string key(keyIn);
  key.resize(header_.keyLength, ' ');
  const std::uint32_t holder = descendLowerBound(key) && entryKey() == key ? entryRecno() : 0;
  stack_.clear();
  return holder;
}

// ---- the entry edits --------------------------------------------------------

void NtxFile::insertEntry(std::string_view keyIn, std::uint32_t recno) {
  requireState("insertEntry", ChangeState::kBegun);
  std::string key(keyIn);
  key.resize(header_.keyLength, ' ');
  // Upper bound: after every equal key.
  std::vector<Node> path;
  std::vector<std::size_t> positions;
  std::uint32_t offset = header_.root;
  for (;;) {
    if (path.size() >= static_cast<std::size_t>(kMaxDepth))
      throw CorruptFile(file_.path() + ": the index tree is too deep; rebuild the index");
    Node node = load(offset);
    std::size_t pos = static_cast<std::size_t>(
        std::upper_bound(node.items.begin(), node.items.end(), key,
                         [&](const std::string& k, const Item& it) { return compareKey(k, it.key) < 0; }) -
        node.items.begin());
    const bool leaf = node.leaf;
    path.push_back(std::move(node));
    positions.push_back(pos);
    if (leaf) break;
    offset = path.back().childAt(pos);
  }
  // Every page of the path is written anew: the ones above a changed page
  // point to it at its new place.
  Item item{0, recno, key};
  std::uint32_t right = 0;  // the new page right of `item`, after a split
  std::size_t level = path.size();
  while (level-- > 0) {
    Node& node = path[level];
    std::size_t pos = positions[level];
    node.items.insert(node.items.begin() + static_cast<long>(pos), item);
    if (right != 0) node.setChildAt(pos + 1, right);
    if (node.items.size() <= header_.maxKeys) break;
    // A full page first gives a key to a sibling with room, through the
    // parent, before it splits: pages stay fuller and the file smaller.
    if (level > 0 && rotateIntoSibling(path[level - 1], positions[level - 1], node)) break;
    // Split: the median goes up; each half keeps `halfKeys` keys.
    const std::size_t half = header_.halfKeys;
    Node rightNode;
    rightNode.offset = allocatePage();
    rightNode.leaf = node.leaf;
    rightNode.items.assign(node.items.begin() + static_cast<long>(half) + 1, node.items.end());
    rightNode.extra = node.extra;
    Item median = node.items[half];
    node.items.resize(half);
    node.extra = median.child;
    store(rightNode);
    item = {node.offset, median.recno, median.key};
    right = rightNode.offset;
    if (level == 0) {
      store(node);
      Node root;
      root.offset = allocatePage();
      root.leaf = false;
      root.items.push_back(item);
      root.extra = right;
      store(root);
      header_.root = root.offset;
      level = 0;
      break;
    }
  }
  for (const Node& node : path) store(node);
}

bool NtxFile::rotateIntoSibling(Node& parent, std::size_t j, Node& node) {
  // Right: the node's last key goes up, the separator down to the front
  // of the right sibling (with the node's rightmost child).
  if (j < parent.items.size()) {
    Node sibling = load(parent.childAt(j + 1));
    if (sibling.items.size() < header_.maxKeys) {
      Item& separator = parent.items[j];
      Item last = node.items.back();
      node.items.pop_back();
      sibling.items.insert(sibling.items.begin(), Item{node.extra, separator.recno, separator.key});
      node.extra = last.child;
      separator.recno = last.recno;
      separator.key = last.key;
      store(sibling);
      return true;
    }
  }
  // Left: the node's first key goes up, the separator down to the end of
  // the left sibling (whose rightmost child it leads to).
  if (j > 0) {
    Node sibling = load(parent.childAt(j - 1));
    if (sibling.items.size() < header_.maxKeys) {
      Item& separator = parent.items[j - 1];
      Item first = node.items.front();
      node.items.erase(node.items.begin());
      sibling.items.push_back(Item{sibling.extra, separator.recno, separator.key});
      sibling.extra = first.child;
      separator.recno = first.recno;
      separator.key = first.key;
      store(sibling);
      return true;
    }
  }
  return false;
}

void NtxFile::removeEntry(std::string_view keyIn, std::uint32_t recno) {
  requireState("removeEntry", ChangeState::kBegun);
  std::string key(keyIn);
  key.resize(header_.keyLength, ' ');
  if (!seekEntry(key, recno))
    throw CorruptFile(file_.path() + ": the index has no entry for record " + std::to_string(recno) +
                      " under its old key; rebuild the index");
  std::vector<Node> path;
  std::vector<std::size_t> positions;
  for (auto [offset, pos] : stack_) {
    path.push_back(load(offset));
    positions.push_back(static_cast<std::size_t>(pos));
  }
  stack_.clear();
  std::size_t level = path.size() - 1;
  if (!path[level].leaf) {
    // A branch entry: put its in-order predecessor in its place and delete
    // the predecessor from its leaf instead.
    std::uint32_t offset = path[level].childAt(positions[level]);
    for (;;) {
      if (path.size() >= static_cast<std::size_t>(kMaxDepth))
        throw CorruptFile(file_.path() + ": the index tree is too deep; rebuild the index");
      Node node = load(offset);
      const bool leaf = node.leaf;
      std::size_t pos = leaf ? node.items.size() - 1 : node.items.size();
      if (leaf && node.items.empty()) throw CorruptFile(file_.path() + ": an empty index leaf; rebuild the index");
      path.push_back(std::move(node));
      positions.push_back(pos);
      if (leaf) break;
      offset = path.back().extra;
    }
    const Item& pred = path.back().items.back();
    Item& target = path[level].items[positions[level]];
    target.recno = pred.recno;
    target.key = pred.key;
    level = path.size() - 1;
  }
  Node& leaf = path[level];
  leaf.items.erase(leaf.items.begin() + static_cast<long>(positions[level]));

  std::vector<std::uint32_t> freed;
  const std::size_t half = header_.halfKeys;
  while (level > 0 && path[level].items.size() < half) {
    Node& node = path[level];
    Node& parent = path[level - 1];
    const std::size_t j = positions[level - 1];  // node is child j of parent
    const bool hasRight = j < parent.items.size();
    Node sibling = load(parent.childAt(hasRight ? j + 1 : j - 1));
    Node& left = hasRight ? node : sibling;
    Node& right = hasRight ? sibling : node;
    const std::size_t sep = hasRight ? j : j - 1;
    Item separator = parent.items[sep];
    if (left.items.size() + right.items.size() + 1 <= header_.maxKeys) {
      // Merge into the left page; the separator comes down between them.
      left.items.push_back({left.extra, separator.recno, separator.key});
      left.items.insert(left.items.end(), right.items.begin(), right.items.end());
      left.extra = right.extra;
      freed.push_back(right.offset);
      parent.items.erase(parent.items.begin() + static_cast<long>(sep));
      parent.setChildAt(sep, left.offset);
      if (hasRight) {
        node.dirty = true;  // the merged page is the path's own
      } else {
        store(left);        // the sibling on the left holds them now
        node.dirty = false;
        node.items.clear();
        node.offset = 0;    // no longer part of the tree
      }
      --level;
      continue;
    }
    // Redistribute through the parent.
    std::vector<Item> all = left.items;
    all.push_back({left.extra, separator.recno, separator.key});
    all.insert(all.end(), right.items.begin(), right.items.end());
    const std::size_t leftCount = (all.size() - 1) / 2;
    Item median = all[leftCount];
    left.items.assign(all.begin(), all.begin() + static_cast<long>(leftCount));
    left.extra = median.child;
    right.items.assign(all.begin() + static_cast<long>(leftCount) + 1, all.end());
    parent.items[sep].recno = median.recno;
    parent.items[sep].key = median.key;
    store(sibling);
    break;
  }
  // Every page of the path is written anew (see insertEntry).
  for (const Node& node : path)
    if (node.offset != 0) store(node);
  for (std::uint32_t page : freed) releasePage(page);
  Node root = load(header_.root);
  if (root.items.empty() && root.extra != 0) {
    const std::uint32_t old = root.offset;
    header_.root = root.extra;  // the root's only child becomes the root
    releasePage(old);
  }
}

}  // namespace kuvo::table::ntx
