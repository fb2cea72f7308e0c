#include "platform/ntx/ntx_file.h"


#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/files/errors.h"
#include "platform/files/le.h"
#include "platform/ntx/ntx_lock.h"

namespace kuvo::table::ntx {
namespace {

constexpr std::size_t kCacheLimit = 512;
// A scan lets the shared lock go (and writers in) after this many
// positionings.
constexpr int kScanHoldSteps = 256;

const std::uint8_t* bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

}  // namespace

std::uint32_t Page::child(int i) const { return le32(bytes(raw) + slots[static_cast<std::size_t>(i)]); }
std::uint32_t Page::recno(int i) const { return le32(bytes(raw) + slots[static_cast<std::size_t>(i)] + 4); }
std::string_view Page::key(int i, int keyLength) const {
  return std::string_view(raw).substr(slots[static_cast<std::size_t>(i)] + 8u, static_cast<std::size_t>(keyLength));
}

Header decodeHeader(const std::string& raw, const std::string& path, std::uint64_t fileSize) {
  const std::uint8_t* p = bytes(raw);
  Header h;
  h.signature = le16(p);
  h.version = le16(p + 2);
  h.root = le32(p + 4);
  h.freePage = le32(p + 8);
  h.itemSize = le16(p + 12);
  h.keyLength = le16(p + 14);
  h.keyDecimals = le16(p + 16);
  h.maxKeys = le16(p + 18);
  h.halfKeys = le16(p + 20);
  for (int i = 22; i < 22 + 256 && p[i] != 0; ++i) h.expression += static_cast<char>(p[i]);
  h.unique = p[278] != 0;
  const int low = h.signature & 0xFF;
  if ((h.signature >> 8) > 1 || (low != 3 && low != 6 && low != 7))
    throw NotATable(path + ": not an index of this kind (signature " + std::to_string(h.signature) + ")");
  if (low == 7)
    for (int i = 282; i < 282 + 256 && p[i] != 0; ++i) h.forCondition += static_cast<char>(p[i]);
  auto bad = [&](const std::string& what) { return CorruptFile(path + ": damaged index header (" + what + ")"); };
  if (h.keyLength < 1 || h.keyLength > 338) throw bad("key length " + std::to_string(h.keyLength));
  if (h.itemSize != h.keyLength + 8) throw bad("item size does not match the key length");
  if (h.halfKeys < 1 || h.maxKeys != 2 * h.halfKeys) throw bad("keys per page");
  if (h.slotStart() + (h.maxKeys + 1u) * h.itemSize > kPageSize) throw bad("the pages cannot hold that many keys");
  if (h.root < kPageSize || h.root % kPageSize != 0 || h.root + kPageSize > fileSize)
    throw bad("root page offset " + std::to_string(h.root) + " is outside the file");
  if (h.expression.find_first_not_of(' ') == std::string::npos) throw bad("no key expression");
  return h;
}

std::string encodeNode(const Node& node, const Header& h) {
  std::string raw(kPageSize, '\0');
  auto* p = reinterpret_cast<std::uint8_t*>(raw.data());
  const std::uint32_t start = h.slotStart();
  putLe16(p, static_cast<std::uint32_t>(node.items.size()));
  for (std::uint32_t i = 0; i <= h.maxKeys; ++i) putLe16(p + 2 + 2 * i, start + i * h.itemSize);
  for (std::size_t i = 0; i <= node.items.size(); ++i) {
    std::uint8_t* slot = p + start + i * h.itemSize;
    if (i < node.items.size()) {
      putLe32(slot, node.items[i].child);
      putLe32(slot + 4, node.items[i].recno);
      std::memcpy(slot + 8, node.items[i].key.data(), std::min<std::size_t>(node.items[i].key.size(), h.keyLength));
    } else {
      putLe32(slot, node.extra);
    }
  }
  return raw;
}

// ---- the index lock -------------------------------------------------------

NtxFile::ReadLock::ReadLock(NtxFile& file, double timeoutSeconds) : file_(file) {
  if (file_.held_ == Held::kNone) {
    file_.acquire(false, timeoutSeconds);
    took_ = true;
    return;
  }
  if (file_.scanHold_ && ++file_.scanSteps_ >= kScanHoldSteps) {
    // A long scan gives writers their turn, then looks at the index again.
    file_.release();
    file_.acquire(false, timeoutSeconds);
    file_.scanHold_ = true;
    file_.refreshedInScan_ = false;
  }
}

NtxFile::ReadLock::~ReadLock() {
  if (!took_) return;
  if (file_.scanning_) {
    file_.scanHold_ = true;
    file_.scanSteps_ = 0;
    return;
  }
  file_.release();
}

void NtxFile::setScanning(bool scanning) {
  scanning_ = scanning;
  refreshedInScan_ = false;
  if (!scanning && scanHold_) release();
}

void NtxFile::acquire(bool exclusive, double timeoutSeconds) {
  for (int reopened = 0;; ++reopened) {
    if (!lockIndex(file_, exclusive, timeoutSeconds)) throw LockedError(file_.path() + ": another program keeps the index locked; try again");
    held_ = exclusive ? Held::kExclusive : Held::kShared;
    headerCheckedInHold_ = false;
    if (reopened == 3 || !replacedOnDisk()) break;
    reopen();
  }
  if (reseek_) {
    auto [key, recno] = std::move(*reseek_);
    reseek_.reset();
    if (!seekEntry(key, recno)) seekLowerBound(key);
  }
}

void NtxFile::release() {
  if (held_ != Held::kNone) unlockIndex(file_);
  held_ = Held::kNone;
  headerCheckedInHold_ = false;
  scanHold_ = false;
  scanSteps_ = 0;
}

bool NtxFile::replacedOnDisk() const {
  const std::optional<FileInfo> held = file_.tryInfo();
  const std::optional<FileInfo> named = file_.environment().infoAt(file_.path());
  return held && named && !held->sameFileAs(*named);
}

void NtxFile::reopen() {
  // Where the cursor stood, read from the old file while its lock is held.
  if (hasCurrent()) reseek_.emplace(currentKey(), currentRecno());
  std::unique_ptr<NtxFile> fresh = NtxFile::open(file_.path(), file_.environment());
  const Header& h = fresh->header_;
  if (h.expression != header_.expression || h.keyLength != header_.keyLength || h.keyDecimals != header_.keyDecimals)
    throw CorruptFile(file_.path() + ": the index was rebuilt on another key (" + h.expression +
                      "); open it again");
  file_.close();  // drops the old file's lock
  reopened_ = true;
  file_ = std::move(fresh->file_);
  header_ = h;
  held_ = Held::kNone;
  scanHold_ = false;
  cache_.clear();
  stack_.clear();
}

// ---- opening ---------------------------------------------------------------

std::unique_ptr<NtxFile> NtxFile::open(const std::string& path, Environment& env) {
  DbFile file(env, path, DbFile::Mode::kReadWrite);
  std::uint64_t size = file.size();
  if (size == 0) throw NotATable(path + ": the file is empty, not an index");
  if (size < 2 * kPageSize) throw TruncatedFile(path + ": the file is too short for an index (truncated or not an index)");
  std::string raw(kPageSize, '\0');
  file.readExact(0, raw.data(), kPageSize, "the index header");
  // The size again after the header: a writer may have grown the file
  // and put the root in the new part since the first look.
  size = file.size();
  Header h = decodeHeader(raw, path, size);
  return std::unique_ptr<NtxFile>(new NtxFile(std::move(file), std::move(h)));
}

NtxFile::NtxFile(DbFile file, Header header) : file_(std::move(file)), header_(std::move(header)) {}

int NtxFile::compareKey(std::string_view a, std::string_view b) const {
  std::size_t n = std::min(a.size(), b.size());
  int c = std::memcmp(a.data(), b.data(), n);
  return c;
}

NtxFile::PageShape NtxFile::checkPage(const std::uint8_t* p, std::uint32_t offset, std::uint64_t size,
                                      std::uint16_t* slots) const {
  const std::string& path = file_.path();
  auto bad = [&](const std::string& what) {
    return CorruptFile(path + ": damaged index page at " + std::to_string(offset) + " (" + what + "); rebuild the index");
  };
  PageShape shape;
  shape.n = le16(p);
  if (shape.n > header_.maxKeys) throw bad(std::to_string(shape.n) + " keys, more than " + std::to_string(header_.maxKeys));
  const std::uint32_t start = header_.slotStart();
  // Slot indexes are below kPageSize / 9 (the smallest item is 9 bytes).
  bool seen[kPageSize / 9 + 1] = {};
  for (std::uint32_t i = 0; i <= header_.maxKeys; ++i) {
    std::uint16_t slot = le16(p + 2 + 2 * i);
    if (slot < start || (slot - start) % header_.itemSize != 0 || (slot - start) / header_.itemSize > header_.maxKeys)
      throw bad("offset table entry " + std::to_string(slot) + " is not a slot");
    std::uint32_t index = (slot - start) / header_.itemSize;
    if (seen[index]) throw bad("the offset table is not a permutation");
    seen[index] = true;
    slots[i] = slot;
  }
  shape.leaf = le32(p + slots[0]) == 0;
  for (int i = 0; i <= shape.n; ++i) {
    std::uint32_t c = le32(p + slots[i]);
    if (shape.leaf) {
      if (i < shape.n && c != 0) throw bad("a leaf page has a child");
    } else if (c < kPageSize || c % kPageSize != 0 || c + static_cast<std::uint64_t>(kPageSize) > size || c == offset) {
      throw bad("child offset " + std::to_string(c) + " is outside the file");
    }
  }
  return shape;
}

void NtxFile::checkPageOffset(std::uint32_t offset, std::uint64_t size) const {
  if (offset < kPageSize || offset % kPageSize != 0 || offset + static_cast<std::uint64_t>(kPageSize) > size)
    throw CorruptFile(file_.path() + ": an index page offset " + std::to_string(offset) +
                      " is outside the file; rebuild the index");
}

const Page& NtxFile::page(std::uint32_t offset) {
  auto it = cache_.find(offset);
  if (it != cache_.end()) return it->second;
  const std::uint64_t size = file_.size();
  checkPageOffset(offset, size);
  if (cache_.size() >= kCacheLimit) cache_.clear();
  Page pg;
  pg.offset = offset;
  pg.raw.resize(kPageSize);
  file_.readExact(offset, pg.raw.data(), kPageSize, "an index page");
  pg.slots.resize(header_.maxKeys + 1u);
  const PageShape shape = checkPage(bytes(pg.raw), offset, size, pg.slots.data());
  pg.n = shape.n;
  pg.leaf = shape.leaf;
  return cache_.emplace(offset, std::move(pg)).first->second;
}

void NtxFile::checkDepth() const {
  if (stack_.size() > static_cast<std::size_t>(kMaxDepth))
    throw CorruptFile(file_.path() + ": the index tree is deeper than " + std::to_string(kMaxDepth) +
                      " levels (a cycle?); rebuild the index");
  for (std::size_t i = 0; i + 1 < stack_.size(); ++i)
    if (stack_[i].first == stack_.back().first)
      throw CorruptFile(file_.path() + ": an index page points back at itself (a cycle); rebuild the index");
}

bool NtxFile::changedOnDisk() {
  if (scanning_) return false;
  ReadLock lock(*this);  // a replaced file is opened here: that is a change too
  // Nothing changes while the lock is held: once looked at in this hold,
  // the header need not be read again.
  if (headerCheckedInHold_ && !reopened_) return false;
  std::uint8_t p[12];
  file_.readExact(0, p, 12, "the index header");
  const bool reopened = reopened_;
  reopened_ = false;
  const bool changed = reopened || le16(p + 2) != header_.version || le32(p + 4) != header_.root;
  headerCheckedInHold_ = !changed;  // the positioning that follows in this hold need not look again
  return changed;
}

void NtxFile::refresh() {
  if (held_ != Held::kNone && headerCheckedInHold_) return;
  if (scanning_) {
    if (refreshedInScan_) return;
    refreshedInScan_ = true;
  }
  std::uint8_t p[12];
  file_.readExact(0, p, 12, "the index header");
  std::uint16_t version = le16(p + 2);
  std::uint32_t root = le32(p + 4);
  if (version == header_.version && root == header_.root) {
    headerCheckedInHold_ = held_ != Held::kNone;
    return;
  }
  std::string key;
  std::uint32_t recno = 0;
  bool had = hasCurrent();
  if (had) {
    key = currentKey();
    recno = currentRecno();
  }
  header_.version = version;
  header_.freePage = le32(p + 8);
  if (root < kPageSize || root % kPageSize != 0 || root + static_cast<std::uint64_t>(kPageSize) > file_.size())
    throw CorruptFile(file_.path() + ": the index root is outside the file; rebuild the index");
  header_.root = root;
  cache_.clear();
  stack_.clear();
  if (had && !seekEntry(key, recno)) seekLowerBound(key);
  headerCheckedInHold_ = held_ != Held::kNone;
}

void NtxFile::pushLeftmost(std::uint32_t offset) {
  for (;;) {
    stack_.emplace_back(offset, 0);
    checkDepth();
    const Page& pg = page(offset);
    if (pg.leaf) return;
    offset = pg.child(0);
  }
}

void NtxFile::pushRightmost(std::uint32_t offset) {
  for (;;) {
    const Page& pg = page(offset);
    if (pg.leaf) {
      stack_.emplace_back(offset, static_cast<int>(pg.n) - 1);
      checkDepth();
      return;
    }
    stack_.emplace_back(offset, static_cast<int>(pg.n));
    checkDepth();
    offset = pg.child(pg.n);
  }
}

bool NtxFile::top() {
  ReadLock lock(*this);
  refresh();
  stack_.clear();
  pushLeftmost(header_.root);
  const Page& leaf = page(stack_.back().first);
  if (leaf.n == 0) {
    if (stack_.size() > 1) throw CorruptFile(file_.path() + ": an empty index page below the root; rebuild the index");
    stack_.clear();
    return false;
  }
  return true;
}

bool NtxFile::bottom() {
  ReadLock lock(*this);
  refresh();
  stack_.clear();
  pushRightmost(header_.root);
  if (stack_.back().second < 0) {
    if (stack_.size() > 1) throw CorruptFile(file_.path() + ": an empty index page below the root; rebuild the index");
    stack_.clear();
    return false;
  }
  return true;
}

bool NtxFile::next() {
  ReadLock lock(*this);
  refresh();
  if (stack_.empty()) return false;
  auto saved = stack_;
  auto& [offset, pos] = stack_.back();
  const Page& pg = page(offset);
  if (!pg.leaf) {
    // After a branch entry comes the leftmost entry of the subtree right of it.
    pos += 1;
    pushLeftmost(pg.child(pos));
    if (page(stack_.back().first).n == 0) throw CorruptFile(file_.path() + ": an empty index leaf; rebuild the index");
    return true;
  }
  if (pos + 1 < pg.n) {
    ++pos;
    return true;
  }
  stack_.pop_back();
  while (!stack_.empty()) {
    auto [up, upPos] = stack_.back();
    if (upPos < page(up).n) return true;  // the branch entry right of the subtree we leave
    stack_.pop_back();
  }
  stack_ = std::move(saved);
  return false;
}

bool NtxFile::prev() {
  ReadLock lock(*this);
  refresh();
  if (stack_.empty()) return false;
  auto saved = stack_;
  auto& [offset, pos] = stack_.back();
  const Page& pg = page(offset);
  if (!pg.leaf) {
    // Before a branch entry comes the rightmost entry of the subtree left of it.
    pushRightmost(pg.child(pos));
    if (stack_.back().second < 0) throw CorruptFile(file_.path() + ": an empty index leaf; rebuild the index");
    return true;
  }
  if (pos > 0) {
    --pos;
    return true;
  }
  stack_.pop_back();
  while (!stack_.empty()) {
    auto& [up, upPos] = stack_.back();
    if (upPos > 0) {
      --upPos;
      return true;
    }
    stack_.pop_back();
  }
  stack_ = std::move(saved);
  return false;
}

bool NtxFile::descendLowerBound(std::string_view key) {
  stack_.clear();
  std::uint32_t offset = header_.root;
  const int kl = header_.keyLength;
  for (;;) {
    const Page& pg = page(offset);
    int lo = 0, hi = pg.n;
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      if (compareKey(pg.key(mid, kl), key) < 0) lo = mid + 1;
      else hi = mid;
    }
    stack_.emplace_back(offset, lo);
    checkDepth();
    if (pg.leaf) {
      if (lo < pg.n) return true;
      // Past this leaf's keys: the answer is the next ancestor entry.
      stack_.pop_back();
      while (!stack_.empty()) {
        auto [up, upPos] = stack_.back();
        if (upPos < page(up).n) return true;
        stack_.pop_back();
      }
      return false;
    }
    offset = pg.child(lo);
  }
}

bool NtxFile::seekLowerBound(std::string_view key) {
  ReadLock lock(*this);
  refresh();
  auto saved = stack_;
  if (descendLowerBound(key)) return true;
  stack_ = std::move(saved);
  return false;
}

bool NtxFile::seekEntry(std::string_view key, std::uint32_t recno) {
  ReadLock lock(*this);
  refresh();
  auto saved = stack_;
  if (!descendLowerBound(key)) {
    stack_ = std::move(saved);
    return false;
  }
  for (;;) {
    if (compareKey(currentKey(), key) != 0) break;
    if (currentRecno() == recno) return true;
    if (!next()) break;
  }
  stack_ = std::move(saved);
  return false;
}

std::uint32_t NtxFile::currentRecno() {
  ReadLock lock(*this);
  auto [offset, pos] = stack_.back();
  return page(offset).recno(pos);
}

std::string NtxFile::currentKey() {
  ReadLock lock(*this);
  auto [offset, pos] = stack_.back();
  return std::string(page(offset).key(pos, header_.keyLength));
}

void NtxFile::forEachRecno(const std::function<void(std::uint32_t)>& visit) {
  // Writers change the tree only under the index lock, so holding it for
  // the walk sees one whole tree.
  firstRecnoWhere([&](std::uint32_t recno) {
    visit(recno);
    return false;
  });
}

std::uint32_t NtxFile::firstRecnoWhere(const std::function<bool(std::uint32_t)>& found) {
  ReadLock lock(*this);
  refresh();
  // A whole-order walk reads each page once, straight into a buffer of its
  // level, past the cache. Every page is checked as the cursor checks it; a
  // walk reaching more pages than the file holds has met a page twice.
  std::uint32_t hit = 0;
  const std::function<bool(std::uint32_t)> visit = [&](std::uint32_t recno) {
    if (!found(recno)) return false;
    hit = recno;
    return true;
  };
  Walk w{visit, file_.size(), 0, {}};
  w.levels.resize(kMaxDepth + 1);
  walk(w, header_.root, 1);
  return hit;
}

const std::uint8_t* NtxFile::walkPage(Walk& w, WalkLevel& level, std::uint32_t offset) {
  if (level.block.empty()) level.block.resize(static_cast<std::size_t>(kRunPages) * kPageSize);
  if (offset < level.blockStart || offset + static_cast<std::uint64_t>(kPageSize) > level.blockStart + level.blockLength) {
    std::uint64_t length = kPageSize;
    if (offset == level.lastOffset + kPageSize)
      length = std::min<std::uint64_t>(static_cast<std::uint64_t>(kRunPages) * kPageSize, w.size - offset) / kPageSize * kPageSize;
    file_.readExact(offset, level.block.data(), static_cast<std::size_t>(length), "an index page");
    level.blockStart = offset;
    level.blockLength = length;
  }
  level.lastOffset = offset;
  return level.block.data() + (offset - level.blockStart);
}

bool NtxFile::walk(Walk& w, std::uint32_t offset, int depth) {
  if (depth > kMaxDepth)
    throw CorruptFile(file_.path() + ": the index tree is deeper than " + std::to_string(kMaxDepth) +
                      " levels (a cycle?); rebuild the index");
  if (++w.pagesRead > w.size / kPageSize)
    throw CorruptFile(file_.path() + ": an index page is reached twice; rebuild the index");
  checkPageOffset(offset, w.size);
  WalkLevel& level = w.levels[static_cast<std::size_t>(depth)];
  const std::uint8_t* raw = walkPage(w, level, offset);
  const PageShape shape = checkPage(raw, offset, w.size, level.slots);
  for (int i = 0; i <= shape.n; ++i) {
    const std::uint8_t* item = raw + level.slots[i];
    if (!shape.leaf && walk(w, le32(item), depth + 1)) return true;
    if (i < shape.n && w.visit(le32(item + 4))) return true;
  }
  return false;
}

// ---- changes ------------------------------------------------------------

void NtxFile::lockForUpdate() {
  setScanning(false);
  if (!writable()) throw StoreRefused(file_.path() + ": the index is open read-only");
  if (!header_.forCondition.empty())
    throw StoreRefused(file_.path() + ": this index has a FOR condition, which this program does not maintain");
  if (held_ != Held::kNone) throw std::logic_error("an index update inside a read of the same index");
  acquire(true, kIndexLockWait);
  try {
    refresh();
  } catch (...) {
    release();
    throw;
  }
  cache_.clear();  // read every page fresh under the lock
  stack_.clear();
  std::uint64_t size = file_.size();
  nextFreeOffset_ = (size + kPageSize - 1) / kPageSize * kPageSize;
}

void NtxFile::unlockAfterUpdate() { release(); }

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

Node NtxFile::load(std::uint32_t offset) {
  const Page& pg = page(offset);
  Node node;
  node.offset = offset;
  node.items.reserve(pg.n + 1u);
  for (int i = 0; i < pg.n; ++i)
    node.items.push_back({pg.child(i), pg.recno(i), std::string(pg.key(i, header_.keyLength))});
  node.extra = pg.child(pg.n);
  if (pg.leaf) node.extra = 0;
  return node;
}

void NtxFile::store(const Node& node) {
  std::string raw = encodeNode(node, header_);
  file_.writeAt(node.offset, raw.data(), raw.size());
  cache_.erase(node.offset);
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
  lockForUpdate();
  struct Unlock {
    NtxFile& file;
    ~Unlock() { file.unlockAfterUpdate(); }
  } unlock{*this};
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
    bool leaf = page(offset).leaf;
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
  if (!page(path[level].offset).leaf) {
    // A branch entry: put its in-order predecessor in its place and delete
    // the predecessor from its leaf instead.
    std::uint32_t offset = path[level].childAt(positions[level]);
    for (;;) {
      if (path.size() >= static_cast<std::size_t>(kMaxDepth))
        throw CorruptFile(file_.path() + ": the index tree is too deep; rebuild the index");
      Node node = load(offset);
      bool leaf = page(offset).leaf;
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
