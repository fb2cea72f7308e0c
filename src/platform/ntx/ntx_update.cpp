// NtxFile's changes: the steps of the index seam, entry insertion with
// splits and removal with merges and redistribution, under the index lock,
// one change at a time, copied on write and switched to by the header (see
// ntx_file.h); and the finishing of a change a stopped program left.
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/files/errors.h"
#include "platform/files/le.h"
#include "platform/ntx/ntx_file.h"

namespace kuvo::table::ntx {
namespace {

// The intent of a change in progress, in the header's unused tail
// (ntx_format.h); other programs never read these bytes.
constexpr std::uint32_t kIntentAt = 600;
constexpr char kIntentMark[] = "KUVO2CHG";
// The change's pages (ntx_format.h), written before its first page and
// cleared once the pages it frees are on the free chain. After a kill the
// next program finishes from it: when the switch to the new root was made,
// the freed pages are chained; when it was not, the file is cut back and
// the free pages the change took are chained again as they were.
constexpr std::uint32_t kPagesAt = 880;
constexpr char kPagesMark[] = "KUVO2PGS";
constexpr std::size_t kPagesFixed = 22;
constexpr std::size_t kPagesMax = (kPageSize - kPagesAt - kPagesFixed) / 4;

bool validPage(std::uint32_t offset, std::uint64_t size) {
  return offset >= kPageSize && offset % kPageSize == 0 && offset + static_cast<std::uint64_t>(kPageSize) <= size;
}

}  // namespace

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

// ---- one change -------------------------------------------------------------

void NtxFile::beginChange() {
  if (!writable()) throw StoreRefused(file_.path() + ": the index is open read-only");
  if (!header_.forCondition.empty())
    throw StoreRefused(file_.path() + ": this index has a FOR condition, which this program does not maintain");
  if (lock_.scanning()) lock_.endScan();  // a scan's kept lock gives way to the change
  lock_.beginUpdate(kIndexLockWait);
  try {
    refresh();
    {
      // The free chain's head as it is now: chaining freed pages rewrites
      // it without a new version, so a header read before may hold an old
      // one.
      std::uint8_t p[4];
      file_.readExact(8, p, sizeof p, "the index header");
      header_.freePage = le32(p);
    }
    cache_.clear();  // read every page fresh under the lock
    stack_.clear();
    pending_.clear();
    fresh_.clear();
    freedLater_.clear();
    takenFree_.clear();
    // What a change before this one left unfinished with its pages (it
    // stopped, or its chaining failed) is finished first.
    try {
      finishPages();
    } catch (const IoError&) {
    }
    freedLater_.clear();
    tailBefore_.assign(kPageSize - kIntentAt, '\0');
    file_.readExact(kIntentAt, tailBefore_.data(), tailBefore_.size(), "the index header");
  } catch (...) {
    lock_.endUpdate();
    throw;
  }
  sizeBefore_ = file_.size();
  nextFreeOffset_ = (sizeBefore_ + kPageSize - 1) / kPageSize * kPageSize;
  freeHeadBefore_ = header_.freePage;
  headerBefore_ = header_;  // the tree as it stands: the edits move the root in memory
  intentWritten_ = false;
  switched_ = false;
}

void NtxFile::noteIntent(bool append, std::uint32_t recno, std::string_view oldKey) {
  std::string old(oldKey);
  if (!append) old.resize(header_.keyLength, ' ');
  writeIntent(append ? Intent::Kind::kAppend : Intent::Kind::kEdit, recno, old);
}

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

void NtxFile::writeChange() { writeChangedPages(); }

void NtxFile::switchChange() { switchHeader(); }

void NtxFile::unswitchChange() {
  if (switched_) {
    // The old tree's pages are untouched until the change settles: the old
    // header names them again.
    std::uint8_t p[10];
    putLe16(p, headerBefore_.version);
    putLe32(p + 2, headerBefore_.root);
    putLe32(p + 6, freeHeadBefore_);
    file_.writeAt(2, p, sizeof p);
    header_.version = headerBefore_.version;
    header_.root = headerBefore_.root;
    switched_ = false;
  }
  abandonChange();
}

void NtxFile::abandonChange() {
  abandon();
  // The header's tail (the intent) as it was.
  try {
    file_.writeAt(kIntentAt, tailBefore_.data(), tailBefore_.size());
  } catch (...) {
  }
}

void NtxFile::endChange() {
  if (switched_) {
    settleSwitch();
    try {
      chainFreedPages();
    } catch (...) {
      // The new tree stands; pages that could not join the chain are leaked.
    }
  }
  switched_ = false;
  cache_.clear();
  stack_.clear();
  lock_.endUpdate();
}

void NtxFile::update(const std::function<void()>& change) {
  beginChange();
  struct End {
    NtxFile& file;
    ~End() { file.endChange(); }
  } end{*this};
  try {
    change();
    commit();
  } catch (...) {
    abandonChange();
    throw;
  }
}

void NtxFile::commit() {
  writeChangedPages();
  switchHeader();
  settleSwitch();
}

void NtxFile::writeChangedPages() {
  moved_.clear();
  if (pending_.empty() && !intentWritten_) return;  // nothing changed
  // Every page of the old tree that the change touched moves to a new
  // place (the operations store every page on their path, so the pages
  // above a changed one are among them); pages taken for the change stay.
  std::map<std::uint32_t, std::uint32_t>& moved = moved_;
  for (const auto& [offset, node] : pending_)
    if (!fresh_.count(offset)) moved[offset] = 0;
  for (auto& [from, to] : moved) {
    to = allocatePage();
    freedLater_.push_back(from);
  }
  auto placed = [&](std::uint32_t offset) {
    auto it = moved.find(offset);
    return it == moved.end() ? offset : it->second;
  };
  // What the change does with pages, for the next program should it stop
  // here; then the new pages, their children where the change moved them,
  // written where they go (in file order). The header is switched to them
  // by switchHeader.
  writePages(placed(header_.root));
  std::map<std::uint32_t, std::string> images;
  for (const auto& [offset, node] : pending_) {
    Node n = node;
    n.offset = placed(offset);
    for (Item& item : n.items)
      if (item.child) item.child = placed(item.child);
    if (n.extra) n.extra = placed(n.extra);
    images[n.offset] = encodeNode(n, header_);
  }
  for (const auto& [offset, raw] : images) file_.writeAt(offset, raw.data(), raw.size());
  newRoot_ = placed(header_.root);
}

void NtxFile::switchHeader() {
  if (pending_.empty() && !intentWritten_) return;  // nothing changed
  const std::uint32_t root = newRoot_;
  const std::uint16_t version = static_cast<std::uint16_t>(header_.version + 1);
  std::uint8_t p[10];
  putLe16(p, version);
  putLe32(p + 2, root);
  putLe32(p + 6, header_.freePage);
  file_.writeAt(2, p, sizeof p);
  header_.root = root;
  header_.version = version;
  switched_ = true;
}

void NtxFile::settleSwitch() {
  if (!switched_) return;
  // The switch is made: the change stands, whatever fails from here on
  // (an intent left behind is finished by the next program, harmlessly).
  pending_.clear();
  fresh_.clear();
  takenFree_.clear();
  if (intentWritten_) {
    intentWritten_ = false;
    try {
      const char zeros[8] = {};
      file_.writeAt(kIntentAt, zeros, sizeof zeros);
    } catch (const IoError&) {
    }
  }
}

void NtxFile::abandon() {
  pending_.clear();
  fresh_.clear();
  freedLater_.clear();
  header_.freePage = freeHeadBefore_;
  header_.root = headerBefore_.root;
  header_.version = headerBefore_.version;
  cache_.clear();
  stack_.clear();
  try {
    // Free pages the change wrote into take their old bytes (the chain
    // stays whole), and the file its old end.
    for (const auto& [page, raw] : takenFree_) file_.writeAt(page, raw.data(), raw.size());
    if (file_.size() > sizeBefore_) file_.truncate(sizeBefore_);
  } catch (...) {
    // Unused by the old tree either way: they only waste room.
  }
  takenFree_.clear();
}

void NtxFile::writePages(std::uint32_t newRoot) {
  std::string raw(kPagesFixed, '\0');
  auto put = [&](std::uint32_t v) {
    std::uint8_t b[4];
    putLe32(b, v);
    raw.append(reinterpret_cast<const char*>(b), 4);
  };
  const std::size_t taken = std::min(takenFree_.size(), kPagesMax);
  const std::size_t freed = std::min(freedLater_.size(), kPagesMax - taken);  // past that they only leak
  std::memcpy(raw.data(), kPagesMark, 8);
  auto* p = reinterpret_cast<std::uint8_t*>(raw.data());
  putLe32(p + 8, newRoot);
  putLe32(p + 12, static_cast<std::uint32_t>(sizeBefore_));
  putLe32(p + 16, header_.freePage);  // the chain's head once the change took its pages
  p[20] = static_cast<std::uint8_t>(taken);
  p[21] = static_cast<std::uint8_t>(freed);
  for (std::size_t i = 0; i < taken; ++i) put(takenFree_[i].first);
  for (std::size_t i = 0; i < freed; ++i) put(freedLater_[i]);
  file_.writeAt(kPagesAt + 8, raw.data() + 8, raw.size() - 8);
  file_.writeAt(kPagesAt, raw.data(), 8);  // the mark last: whole once it shows
}

void NtxFile::chainFreedPages() {
  // Each page names the next anew (a chaining cut short before is simply
  // redone), and the header names the last one: then the record is cleared.
  if (!freedLater_.empty()) {
    std::uint32_t head = header_.freePage;
    for (std::uint32_t page : freedLater_) {
      const std::string raw = encodeFreePage(head);
      file_.writeAt(page, raw.data(), raw.size());
      head = page;
    }
    freedLater_.clear();
    header_.freePage = head;
    std::uint8_t p[4];
    putLe32(p, head);
    file_.writeAt(8, p, sizeof p);
  }
  const char zeros[8] = {};
  file_.writeAt(kPagesAt, zeros, sizeof zeros);
}

bool NtxFile::finishPages() {
  char raw[kPageSize - kPagesAt];
  file_.readExact(kPagesAt, raw, sizeof raw, "the index header");
  if (std::memcmp(raw, kPagesMark, 8) != 0) return false;
  const auto* p = reinterpret_cast<const std::uint8_t*>(raw);
  const std::uint32_t newRoot = le32(p + 8);
  const std::uint64_t sizeBefore = le32(p + 12);
  const std::uint32_t freeAfter = le32(p + 16);
  const std::size_t taken = std::min<std::size_t>(p[20], kPagesMax);
  const std::size_t freed = std::min<std::size_t>(p[21], kPagesMax - taken);
  const std::uint64_t size = file_.size();
  freedLater_.clear();
  if (newRoot == header_.root) {
    // The switch was made: the pages the change freed join the chain,
    // those a chaining cut short had not put on it yet.
    const std::vector<std::uint32_t> chain = chainFrom(header_.freePage);
    for (std::size_t i = 0; i < freed; ++i) {
      const std::uint32_t page = le32(p + kPagesFixed + 4 * (taken + i));
      if (validPage(page, size) && page != header_.root && std::find(chain.begin(), chain.end(), page) == chain.end())
        freedLater_.push_back(page);
    }
    chainFreedPages();
    return true;
  }
  // It was not: what it wrote past the old end goes, and the free pages it
  // took (still the chain's first, by the header) name each other again.
  if (size > sizeBefore && sizeBefore >= 2 * kPageSize) file_.truncate(sizeBefore);
  for (std::size_t i = taken; i-- > 0;) {
    const std::uint32_t page = le32(p + kPagesFixed + 4 * i);
    const std::uint32_t next = i + 1 < taken ? le32(p + kPagesFixed + 4 * (i + 1)) : freeAfter;
    if (!validPage(page, file_.size())) continue;
    const std::string image = encodeFreePage(next);
    file_.writeAt(page, image.data(), image.size());
  }
  const char zeros[8] = {};
  file_.writeAt(kPagesAt, zeros, sizeof zeros);
  return true;
}

std::vector<std::uint32_t> NtxFile::freeChain() {
  ReadLock lock(*this);
  refresh();
  return chainFrom(header_.freePage);
}

std::vector<std::uint32_t> NtxFile::chainFrom(std::uint32_t head) {
  std::vector<std::uint32_t> chain;
  const std::uint64_t size = file_.size();
  std::set<std::uint32_t> seen;
  std::uint32_t page = head;
  std::string raw(kPageSize, '\0');
  while (validPage(page, size) && seen.insert(page).second) {
    chain.push_back(page);
    file_.readExact(page, raw.data(), kPageSize, "a free index page");
    const std::optional<std::uint32_t> next = nextFreePage(raw);
    if (!next) break;  // another program's single free page
    page = *next;
  }
  return chain;
}

// ---- the intent -------------------------------------------------------------

void NtxFile::writeIntent(Intent::Kind kind, std::uint32_t recno, std::string_view oldKey) {
  std::string raw(15 + oldKey.size(), '\0');
  std::memcpy(raw.data(), kIntentMark, 8);
  raw[8] = static_cast<char>(kind);
  putLe32(reinterpret_cast<std::uint8_t*>(raw.data()) + 9, recno);
  putLe16(reinterpret_cast<std::uint8_t*>(raw.data()) + 13, static_cast<std::uint32_t>(oldKey.size()));
  if (!oldKey.empty()) std::memcpy(raw.data() + 15, oldKey.data(), oldKey.size());  // an append has none
  // The mark last: an intent is whole once it shows.
  file_.writeAt(kIntentAt + 8, raw.data() + 8, raw.size() - 8);
  file_.writeAt(kIntentAt, raw.data(), 8);
  intentWritten_ = true;
}

std::optional<NtxFile::Intent> NtxFile::readIntent() {
  std::string raw(kPageSize - kIntentAt, '\0');
  file_.readExact(kIntentAt, raw.data(), raw.size(), "the index header");
  if (std::memcmp(raw.data(), kIntentMark, 8) != 0) return std::nullopt;
  Intent intent;
  const auto* p = reinterpret_cast<const std::uint8_t*>(raw.data());
  intent.kind = p[8] == 2 ? Intent::Kind::kAppend : Intent::Kind::kEdit;
  intent.recno = le32(p + 9);
  const std::size_t length = le16(p + 13);
  if (length != header_.keyLength || 15 + length > raw.size()) return Intent{intent.kind, intent.recno, {}};
  intent.oldKey.assign(raw.data() + 15, length);
  return intent;
}

std::optional<NtxFile::Intent> NtxFile::finishInterrupted(
    const std::function<std::optional<std::string>(std::uint32_t)>& keyOfRecord, const LowestHolder& lowestHolder) {
  if (!writable()) return std::nullopt;
  {
    // A look without the lock first: almost always there is nothing.
    char mark[8], pagesMark[8];
    const bool intent = file_.readAt(kIntentAt, mark, sizeof mark) == sizeof mark && std::memcmp(mark, kIntentMark, 8) == 0;
    const bool pages = file_.readAt(kPagesAt, pagesMark, sizeof pagesMark) == sizeof pagesMark &&
                       std::memcmp(pagesMark, kPagesMark, 8) == 0;
    if (!intent && !pages) return std::nullopt;
  }
  std::optional<Intent> found;
  update([&] {
    // Under the lock: a live change has cleared its own by now. (What a
    // stopped change left with its pages was finished as the update began.)
    found = readIntent();
    if (!found) return;
    intentWritten_ = true;  // cleared with the commit
    std::optional<std::string> now = keyOfRecord(found->recno);
    if (now) now->resize(header_.keyLength, ' ');
    std::optional<std::string> from;
    if (!found->oldKey.empty() && seekEntry(found->oldKey, found->recno)) from = found->oldKey;
    stack_.clear();
    if (now && from && *now == *from) return;  // it agrees already
    if (now && !from && seekEntry(*now, found->recno)) {
      stack_.clear();
      return;  // the new key is in: the change was finished but for the intent
    }
    stack_.clear();
    table::moveEntry(*this, found->recno, from, now, lowestHolder);
  });
  return found;
}

// ---- the entry edits --------------------------------------------------------

void NtxFile::insertEntry(std::string_view keyIn, std::uint32_t recno) {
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
