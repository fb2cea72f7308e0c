// An open .ntx index file: its pages through a cache, a cursor that walks
// the keys in order, whole-order walks, and key insertion and deletion
// under the index lock. It knows nothing of tables: keys are byte strings.
//
// Shared use (the protocol itself is IndexLock's, index_lock.h): every
// positioning reads under the index lock (shared), so it never meets a
// tree half-way through another program's change; under it the header's
// first 12 bytes are read again, once per hold, and when another program
// changed the index (update counter or root), cached pages are dropped and
// the cursor finds its entry again by key and record number. Changes take
// the lock exclusively, re-read the header, write new pages before the
// pages that point to them, and write the header last. Whenever the lock
// is taken, a file at the index's name that is no longer the one open (a
// rebuild renamed a new index over it) is opened instead.
//
// The implementation is in four files: ntx_file.cpp (opening, the lock,
// the header), ntx_cursor.cpp (positioning), ntx_walk.cpp (whole-order
// walks) and ntx_update.cpp (key maintenance).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files/db_file.h"
#include "platform/ntx/index_lock.h"
#include "platform/ntx/ntx_format.h"
#include "platform/ntx/ntx_lock.h"
#include "platform/ntx/ntx_page.h"
#include "platform/ntx/page_cache.h"

namespace kuvo::table::ntx {

class NtxFile {
 public:
  // Throws FileNotFound, NotATable, TruncatedFile, CorruptFile.
  static std::unique_ptr<NtxFile> open(const std::string& path, Environment& env = system::systemEnvironment());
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

  // Holds the shared index lock for its lifetime (a read nested in another
  // read or in an update takes nothing): every read in its scope sees one
  // whole tree. Throws LockedError when the lock cannot be had in
  // `timeoutSeconds`.
  class ReadLock {
   public:
    explicit ReadLock(NtxFile& file, double timeoutSeconds = kIndexLockWait) : read_(file.lock_, timeoutSeconds) {}

   private:
    IndexRead read_;
  };

  // Whether the header on disk differs from the one last read (another
  // program changed the index, or replaced it); false while scanning.
  bool changedOnDisk();

  // Reads the header again (once per hold of the lock); drops the cache
  // and finds the cursor's entry again when the index changed.
  void refresh();
  // A whole-order scan keeps the shared lock between its positionings.
  void setScanning(bool scanning);

  // A page, for the verifier; it stays valid while held.
  std::shared_ptr<const Page> page(std::uint32_t offset) { return cache_.get(offset); }

 private:
  NtxFile(DbFile file, Header header);
  IndexLock::Actions lockActions();
  int compareKey(std::string_view a, std::string_view b) const;
  void pushLeftmost(std::uint32_t offset);
  void pushRightmost(std::uint32_t offset);
  bool descendLowerBound(std::string_view key);
  void checkDepth() const;
  // Whether the file at the index's name is another one (a rebuild), and
  // if so, that one opened in its place.
  bool reopenIfReplaced();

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

  // Changes.
  // Runs one change under the index lock: the header read again before,
  // the update counter bumped and the header written after.
  void update(const std::function<void()>& change);
  Node load(std::uint32_t offset);
  void store(const Node& node);
  std::uint32_t allocatePage();
  void releasePage(std::uint32_t offset);
  void insertLocked(std::string_view key, std::uint32_t recno);
  void removeLocked(std::string_view key, std::uint32_t recno);
  void finishUpdate();

  DbFile file_;
  Header header_;
  PageCache cache_{file_, header_};
  IndexLock lock_;
  std::vector<std::pair<std::uint32_t, int>> stack_;  // (page, position) from the root
  std::uint64_t nextFreeOffset_ = 0;                  // during an update
  bool reopened_ = false;  // since changedOnDisk last asked
  // The entry to find again after the index was opened anew.
  std::optional<std::pair<std::string, std::uint32_t>> reseek_;
};

// Checks the header page; throws NotATable or CorruptFile naming `path`.
Header decodeHeader(const std::string& raw, const std::string& path, std::uint64_t fileSize);

}  // namespace kuvo::table::ntx
