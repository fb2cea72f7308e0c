// An open .ntx index file: validated pages through a small cache, a cursor
// that walks the keys in order, and key insertion and deletion under the
// index lock. It knows nothing of tables: keys are byte strings.
//
// Shared use: every positioning holds the index lock (shared), so it
// never meets a tree half-way through another program's change; under it
// the header's first 12 bytes are read again, and when another program
// changed the index (update counter or root), cached pages are dropped and
// the cursor finds its entry again by key and record number. A scan keeps
// the shared lock across a run of positionings and lets it go between
// runs. Changes take the lock exclusively, re-read the header, write new
// pages before the pages that point to them, and write the header last.
// Whenever the lock is taken, a file at the index's name that is no longer
// the one open (a rebuild renamed a new index over it) is opened instead.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/files/db_file.h"
#include "platform/ntx/ntx_format.h"
#include "platform/ntx/ntx_lock.h"

namespace kuvo::table::ntx {

// One page, checked when read: n <= max, the offset table a permutation
// of the slots, a leaf when the child of entry 0 is 0, children inside the
// file at page boundaries.
struct Page {
  std::uint32_t offset = 0;
  std::string raw;
  std::uint16_t n = 0;
  std::vector<std::uint16_t> slots;  // the offset table, max + 1 entries
  bool leaf = true;

  std::uint32_t child(int i) const;
  std::uint32_t recno(int i) const;
  std::string_view key(int i, int keyLength) const;
};

// A page as a list, for changing it: items[i] is key i with the child to
// its left; `extra` is the child right of the last key.
struct Item {
  std::uint32_t child = 0;
  std::uint32_t recno = 0;
  std::string key;
};
struct Node {
  std::uint32_t offset = 0;
  std::vector<Item> items;
  std::uint32_t extra = 0;
  bool dirty = false;
  std::uint32_t childAt(std::size_t i) const { return i < items.size() ? items[i].child : extra; }
  void setChildAt(std::size_t i, std::uint32_t c) {
    if (i < items.size()) items[i].child = c;
    else extra = c;
  }
};

class NtxFile {
 public:
  // Throws FileNotFound, NotATable, TruncatedFile, CorruptFile.
  static std::unique_ptr<NtxFile> open(const std::string& path, Environment& env = system::systemEnvironment());
  // Writes a new index from `pages` (already encoded, pages[0] at 1024).
  const Header& header() const { return header_; }
  const std::string& path() const { return file_.path(); }
  std::optional<FileInfo> fileInfo() const { return file_.tryInfo(); }
  bool writable() const { return !file_.readOnly(); }

  // Cursor. Each returns false when there is no such entry; the cursor
  // then stays where it was.
  bool top();
  bool bottom();
  bool next();
  bool prev();
  // The entry (key, recno) itself; equal keys are scanned in file order.
  bool seekEntry(std::string_view key, std::uint32_t recno);
  // The first entry whose key is >= `key` (compared over `key`'s length).
  bool seekLowerBound(std::string_view key);
  bool hasCurrent() const { return !stack_.empty(); }
  std::uint32_t currentRecno();
  std::string currentKey();

  // Calls `visit` with every record number in key order, walking the
  // pages directly (for whole-order copies) under the index lock. Throws
  // LockedError when the lock cannot be had, CorruptFile like the cursor.
  void forEachRecno(const std::function<void(std::uint32_t)>& visit);
  // The same walk, stopping at the first record number for which `found`
  // holds; returns that number, or 0 when none does.
  std::uint32_t firstRecnoWhere(const std::function<bool(std::uint32_t)>& found);

  // Key maintenance, each one update under the index lock. `write` (the
  // record's own write) runs under the lock before the index changes, once
  // the entry to remove has been found: when the lock cannot be had
  // (LockedError) or the entry is missing (CorruptFile), neither file
  // changes. A unique index lists, for each distinct key, the lowest record
  // holding it: a key already there is not inserted again for a higher
  // record and is taken over by a lower one; a record it does not list has
  // no entry to remove; and when a listed record leaves its key, the record
  // `lowestHolder` names (the next lowest holding that key) takes its place.
  void insert(std::string_view key, std::uint32_t recno);
  // A new record: `write` appends it under the lock and returns its number.
  void insertNew(std::string_view key, const std::function<std::uint32_t()>& write);
  void remove(std::string_view key, std::uint32_t recno);
  void replace(std::string_view oldKey, std::string_view newKey, std::uint32_t recno,
               const std::function<void()>& write = {},
               const std::function<std::uint32_t(std::string_view)>& lowestHolder = {});

  // Holds the shared index lock for its lifetime (nothing when this file
  // already holds the lock): every read in its scope sees one whole tree.
  // Throws LockedError when the lock cannot be had in `timeoutSeconds`.
  class ReadLock {
   public:
    explicit ReadLock(NtxFile& file, double timeoutSeconds = kIndexLockWait);
    ~ReadLock();
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;

   private:
    NtxFile& file_;
    bool took_ = false;
  };

  // Whether the header on disk differs from the one last read (another
  // program changed the index, or replaced it); false while scanning.
  bool changedOnDisk();

  // Reads the header again; drops the cache when the index changed.
  // While scanning, only the first positioning does so.
  void refresh();
  void setScanning(bool scanning);

  // Reading pages for the verifier.
  const Page& page(std::uint32_t offset);

 private:
  NtxFile(DbFile file, Header header);
  int compareKey(std::string_view a, std::string_view b) const;
  void pushLeftmost(std::uint32_t offset);
  void pushRightmost(std::uint32_t offset);
  bool descendLowerBound(std::string_view key);
  void checkDepth() const;
  // Checks one page's bytes as read from `offset` of a file of `size`
  // bytes: the key count, the offset table a permutation of the slots
  // (copied to `slots`, maxKeys + 1 entries), the children inside the file.
  // Throws CorruptFile naming what is wrong.
  struct PageShape {
    std::uint16_t n = 0;
    bool leaf = true;
  };
  PageShape checkPage(const std::uint8_t* p, std::uint32_t offset, std::uint64_t size, std::uint16_t* slots) const;
  void checkPageOffset(std::uint32_t offset, std::uint64_t size) const;

  // A whole-order walk keeps one buffer per level of the tree. Where a
  // level's pages follow each other in the file (as a bulk build writes
  // them), the buffer is filled with a run of pages in one read.
  static constexpr std::uint32_t kRunPages = 32;
  struct WalkLevel {
    std::vector<std::uint8_t> block;  // sized at the level's first page: trees are shallow
    std::uint64_t blockStart = 0;
    std::uint64_t blockLength = 0;
    std::uint64_t lastOffset = 0;
    std::uint16_t slots[kPageSize / 9 + 1];
  };
  struct Walk {
    const std::function<bool(std::uint32_t)>& visit;  // true: stop here
    std::uint64_t size;
    std::uint64_t pagesRead;
    std::vector<WalkLevel> levels;
  };
  const std::uint8_t* walkPage(Walk& w, WalkLevel& level, std::uint32_t offset);
  // True when the visit stopped the walk.
  bool walk(Walk& w, std::uint32_t offset, int depth);

  // The index lock.
  enum class Held { kNone, kShared, kExclusive };
  void acquire(bool exclusive, double timeoutSeconds);
  void release();
  bool replacedOnDisk() const;
  void reopen();

  // Changes.
  // Runs one change under the index lock: the header read again before,
  // the update counter bumped and the header written after.
  void update(const std::function<void()>& change);
  void lockForUpdate();
  void unlockAfterUpdate();
  Node load(std::uint32_t offset);
  void store(const Node& node);
  std::uint32_t allocatePage();
  void releasePage(std::uint32_t offset);
  void insertLocked(std::string_view key, std::uint32_t recno);
  void removeLocked(std::string_view key, std::uint32_t recno);
  void finishUpdate();

  DbFile file_;
  Header header_;
  std::unordered_map<std::uint32_t, Page> cache_;
  std::vector<std::pair<std::uint32_t, int>> stack_;  // (page, position) from the root
  std::uint64_t nextFreeOffset_ = 0;                  // during an update
  bool scanning_ = false;
  bool refreshedInScan_ = false;
  Held held_ = Held::kNone;
  bool scanHold_ = false;  // the shared lock is kept by a scan between positionings
  int scanSteps_ = 0;      // positionings since the scan took the lock
  bool reopened_ = false;  // since changedOnDisk last asked
  bool headerCheckedInHold_ = false;  // changedOnDisk found no change under the lock held now
  // The entry to find again after the index was reopened.
  std::optional<std::pair<std::string, std::uint32_t>> reseek_;
};

// Checks the header page; throws NotATable or CorruptFile naming `path`.
Header decodeHeader(const std::string& raw, const std::string& path, std::uint64_t fileSize);

// Page bytes for a node (a fresh slot layout: the table is 0, 1, 2, ...).
std::string encodeNode(const Node& node, const Header& h);

}  // namespace kuvo::table::ntx
