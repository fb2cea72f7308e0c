// NtxFile: opening, the index lock's actions, and the header as other
// programs change it.
#include "platform/ntx/ntx_file.h"

#include <cstring>

#include "platform/files/errors.h"
#include "platform/files/le.h"

namespace kuvo::table::ntx {
namespace {

const std::uint8_t* bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

}  // namespace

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

NtxFile::NtxFile(DbFile file, Header header)
    : file_(std::move(file)), header_(std::move(header)), lock_(lockActions(), file_.path()) {}

IndexLock::Actions NtxFile::lockActions() {
  IndexLock::Actions a;
  a.take = [this](bool exclusive, double timeoutSeconds) { return lockIndex(file_, exclusive, timeoutSeconds); };
  a.letGo = [this] { unlockIndex(file_); };
  a.replaced = [this] { return reopenIfReplaced(); };
  return a;
}

int NtxFile::compareKey(std::string_view a, std::string_view b) const {
  std::size_t n = std::min(a.size(), b.size());
  return std::memcmp(a.data(), b.data(), n);
}

bool NtxFile::reopenIfReplaced() {
  const std::optional<FileInfo> held = file_.tryInfo();
  const std::optional<FileInfo> named = file_.environment().infoAt(file_.path());
  if (!held || !named || held->sameFileAs(*named)) return false;
  // Where the cursor stood, read from the old file while its lock is held.
  if (hasCurrent()) reseek_.emplace(entryKey(), entryRecno());
  std::unique_ptr<NtxFile> fresh = NtxFile::open(file_.path(), file_.environment());
  const Header& h = fresh->header_;
  if (h.expression != header_.expression || h.keyLength != header_.keyLength || h.keyDecimals != header_.keyDecimals)
    throw CorruptFile(file_.path() + ": the index was rebuilt on another key (" + h.expression + "); open it again");
  file_.close();  // drops the old file's lock
  reopened_ = true;
  file_ = std::move(fresh->file_);
  header_ = h;
  cache_.clear();
  stack_.clear();
  return true;
}

void NtxFile::setScanning(bool scanning) {
  if (scanning) lock_.beginScan();
  else lock_.endScan();
}

bool NtxFile::changedOnDisk() {
  if (lock_.scanning()) return false;
  ReadLock lock(*this);  // a replaced file is opened here: that is a change too
  // Nothing changes while the lock is held: once looked at in this hold,
  // the header need not be read again.
  if (lock_.headerKnown() && !reopened_) return false;
  std::uint8_t p[12];
  file_.readExact(0, p, 12, "the index header");
  const bool changed = reopened_ || le16(p + 2) != header_.version || le32(p + 4) != header_.root;
  reopened_ = false;
  lock_.headerLooked(!changed);  // the positioning that follows in this hold need not look again
  return changed;
}

void NtxFile::refresh() {
  if (reseek_) {
    // The index was opened anew: the cursor's entry is found in the new one.
    auto [key, recno] = std::move(*reseek_);
    reseek_.reset();
    if (!seekEntry(key, recno)) seekLowerBound(key);
  }
  if (lock_.headerKnown()) return;
  std::uint8_t p[12];
  file_.readExact(0, p, 12, "the index header");
  std::uint16_t version = le16(p + 2);
  std::uint32_t root = le32(p + 4);
  // The free chain's head moves without a new version (a change chains the
  // old tree's pages after its switch): it is taken as it is now, or a
  // reader that opened the index in between would miss those pages.
  header_.freePage = le32(p + 8);
  if (version == header_.version && root == header_.root) {
    lock_.headerLooked();
    return;
  }
  std::string key;
  std::uint32_t recno = 0;
  const bool had = hasCurrent();
  if (had) {
    key = entryKey();
    recno = entryRecno();
  }
  header_.version = version;
  if (root < kPageSize || root % kPageSize != 0 || root + static_cast<std::uint64_t>(kPageSize) > file_.size())
    throw CorruptFile(file_.path() + ": the index root is outside the file; rebuild the index");
  header_.root = root;
  cache_.clear();
  stack_.clear();
  lock_.headerLooked();
  if (had && !seekEntry(key, recno)) seekLowerBound(key);
}

void NtxFile::checkDepth() const {
  if (stack_.size() > static_cast<std::size_t>(kMaxDepth))
    throw CorruptFile(file_.path() + ": the index tree is deeper than " + std::to_string(kMaxDepth) +
                      " levels (a cycle?); rebuild the index");
  for (std::size_t i = 0; i + 1 < stack_.size(); ++i)
    if (stack_[i].first == stack_.back().first)
      throw CorruptFile(file_.path() + ": an index page points back at itself (a cycle); rebuild the index");
}

}  // namespace kuvo::table::ntx
