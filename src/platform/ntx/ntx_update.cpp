// NtxFile's key maintenance: insertion with splits, deletion with merges
// and redistribution, under the index lock, one change at a time.
#include <algorithm>
#include <stdexcept>

#include "platform/files/errors.h"
#include "platform/files/le.h"
#include "platform/ntx/ntx_file.h"

namespace kuvo::table::ntx {

void NtxFile::finishUpdate() {
  header_.version = static_cast<std::uint16_t>(header_.version + 1);
  std::uint8_t p[10];
  putLe16(p, header_.version);
  putLe32(p + 2, header_.root);
  putLe32(p + 6, header_.freePage);
  file_.writeAt(2, p, sizeof p);
  cache_.clear();
  stack_.clear();
}

Node NtxFile::load(std::uint32_t offset) { return nodeOf(*cache_.get(offset), header_); }

void NtxFile::store(const Node& node) {
  std::string raw = encodeNode(node, header_);
  file_.writeAt(node.offset, raw.data(), raw.size());
  cache_.drop(node.offset);
}

std::uint32_t NtxFile::allocatePage() {
  std::uint32_t free = header_.freePage;
  if (free >= kPageSize && free % kPageSize == 0 && free + static_cast<std::uint64_t>(kPageSize) <= file_.size() &&
      free != header_.root) {
    header_.freePage = 0;  // take the one free page; a chain behind it is never followed
    return free;
  }
  header_.freePage = 0;
  std::uint64_t offset = nextFreeOffset_;
  if (offset > 0xFFFFFC00ull) throw StoreRefused(file_.path() + ": the index file is full");
  nextFreeOffset_ += kPageSize;
  return static_cast<std::uint32_t>(offset);
}

void NtxFile::releasePage(std::uint32_t offset) {
  if (header_.freePage == 0) {
    Node empty;
    empty.offset = offset;
    store(empty);
    header_.freePage = offset;
  }
}

void NtxFile::update(const std::function<void()>& change) {
  if (!writable()) throw StoreRefused(file_.path() + ": the index is open read-only");
  if (!header_.forCondition.empty())
    throw StoreRefused(file_.path() + ": this index has a FOR condition, which this program does not maintain");
  if (lock_.scanning()) lock_.endScan();  // a scan's kept lock gives way to the change
  lock_.beginUpdate(kIndexLockWait);
  struct Unlock {
    IndexLock& lock;
    ~Unlock() { lock.endUpdate(); }
  } unlock{lock_};
  refresh();
  cache_.clear();  // read every page fresh under the lock
  stack_.clear();
  nextFreeOffset_ = (file_.size() + kPageSize - 1) / kPageSize * kPageSize;
  try {
    change();
    finishUpdate();
  } catch (...) {
    cache_.clear();  // pages read during a failed change are not trusted
    stack_.clear();
    throw;
  }
}

void NtxFile::insert(std::string_view key, std::uint32_t recno) {
  update([&] { insertLocked(key, recno); });
}

void NtxFile::insertNew(std::string_view key, const std::function<std::uint32_t()>& write) {
  update([&] { insertLocked(key, write()); });
}

void NtxFile::remove(std::string_view key, std::uint32_t recno) {
  update([&] { removeLocked(key, recno); });
}

void NtxFile::replace(std::string_view oldKey, std::string_view newKey, std::uint32_t recno,
                      const std::function<void()>& write,
                      const std::function<std::uint32_t(std::string_view)>& lowestHolder) {
  update([&] {
    std::string old(oldKey);
    old.resize(header_.keyLength, ' ');
    std::string key(newKey);
    key.resize(header_.keyLength, ' ');
    const bool listed = seekEntry(old, recno);
    stack_.clear();
    if (!listed && !header_.unique)
      throw CorruptFile(file_.path() + ": the index has no entry for record " + std::to_string(recno) +
                        " under its old key; rebuild the index");
    if (write) write();
    if (!header_.unique) {
      removeLocked(old, recno);
      insertLocked(key, recno);
      return;
    }
    if (listed) {
      removeLocked(old, recno);
      // The next lowest record holding the old key is listed in its place.
      if (const std::uint32_t next = lowestHolder ? lowestHolder(old) : 0; next != 0 && next != recno)
        insertLocked(old, next);
    }
    if (descendLowerBound(key) && currentKey() == key) {
      const std::uint32_t holder = currentRecno();
      stack_.clear();
      if (recno < holder) {  // a lower record now holds the key: it is the one listed
        removeLocked(key, holder);
        insertLocked(key, recno);
      }
      return;
    }
    stack_.clear();
    insertLocked(key, recno);
  });
}

void NtxFile::insertLocked(std::string_view keyIn, std::uint32_t recno) {
  std::string key(keyIn);
  key.resize(header_.keyLength, ' ');
  if (header_.unique && descendLowerBound(key) && currentKey() == key) {
    stack_.clear();
    return;  // a unique index keeps the first record of a key
  }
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
    bool leaf = cache_.get(offset)->leaf;
    path.push_back(std::move(node));
    positions.push_back(pos);
    if (leaf) break;
    offset = path.back().childAt(pos);
  }
  Item item{0, recno, key};
  std::uint32_t right = 0;  // the new page right of `item`, after a split
  for (std::size_t level = path.size(); level-- > 0;) {
    Node& node = path[level];
    std::size_t pos = positions[level];
    node.items.insert(node.items.begin() + static_cast<long>(pos), item);
    if (right != 0) node.setChildAt(pos + 1, right);
    if (node.items.size() <= header_.maxKeys) {
      store(node);
      return;
    }
    // Split: the median goes up; each half keeps `halfKeys` keys.
    const std::size_t half = header_.halfKeys;
    Node rightNode;
    rightNode.offset = allocatePage();
    rightNode.items.assign(node.items.begin() + static_cast<long>(half) + 1, node.items.end());
    rightNode.extra = node.extra;
    Item median = node.items[half];
    node.items.resize(half);
    node.extra = median.child;
    store(rightNode);  // the new page first, then the pages that point to it
    store(node);
    item = {node.offset, median.recno, median.key};
    right = rightNode.offset;
    if (level == 0) {
      Node root;
      root.offset = allocatePage();
      root.items.push_back(item);
      root.extra = right;
      store(root);
      header_.root = root.offset;
      return;
    }
  }
}

void NtxFile::removeLocked(std::string_view keyIn, std::uint32_t recno) {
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
  if (!cache_.get(path[level].offset)->leaf) {
    // A branch entry: put its in-order predecessor in its place and delete
    // the predecessor from its leaf instead.
    std::uint32_t offset = path[level].childAt(positions[level]);
    for (;;) {
      if (path.size() >= static_cast<std::size_t>(kMaxDepth))
        throw CorruptFile(file_.path() + ": the index tree is too deep; rebuild the index");
      Node node = load(offset);
      bool leaf = cache_.get(offset)->leaf;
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
    path[level].dirty = true;
    level = path.size() - 1;
  }
  Node& leaf = path[level];
  leaf.items.erase(leaf.items.begin() + static_cast<long>(positions[level]));
  leaf.dirty = true;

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
      std::uint32_t freed = right.offset;
      parent.items.erase(parent.items.begin() + static_cast<long>(sep));
      parent.setChildAt(sep, left.offset);
      store(left);
      releasePage(freed);
      node.dirty = false;
      parent.dirty = true;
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
    store(left);
    store(right);
    node.dirty = false;
    parent.dirty = true;
    break;
  }
  for (std::size_t i = path.size(); i-- > 0;)
    if (path[i].dirty) store(path[i]);
  Node& root = path[0];
  if (root.items.empty() && root.extra != 0) {
    std::uint32_t old = root.offset;
    header_.root = root.extra;  // the root's only child becomes the root
    releasePage(old);
  }
}

}  // namespace kuvo::table::ntx
