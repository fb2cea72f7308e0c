// An open .ntx index file: its pages through a cache, a cursor that walks
// the keys in order, whole-order walks, and the steps of a change with its
// entry edits under the index lock. It knows nothing of tables: keys are
// byte strings.
//
// Shared use (the protocol itself is IndexLock's, index_lock.h): every
// positioning reads under the index lock (shared), so it never meets a
// tree half-way through another program's change; under it the header's
// first 12 bytes are read again, once per hold, and when another program
// changed the index (update counter or root), cached pages are dropped and
// the cursor finds its entry again by key and record number. Whenever the
// lock is taken, a file at the index's name that is no longer the one open
// (a rebuild renamed a new index over it) is opened instead.
//
// Changes take the lock exclusively and copy on write: every page a change
// touches, and every page above it up to the root, is written anew at a
// free place (a page of the free chain, or past the end of the file), and
// the header's root is switched to the new tree last. Until that switch
// the old tree is whole, for a reader at any instant and after a kill; a
// change that fails (a full disk) cuts the file back and leaves the old
// tree. The old tree's pages join the free chain after the switch (a kill
// just then leaks them; the verifier reports leaked pages).
//
// A change that also writes the table first writes an intent into the
// header's unused tail (the record, and its key before the change), and
// clears it once the index agrees with the table again; the next program
// that finds an intent left by a killed one finishes the change.
//
// The implementation: ntx_file.cpp (opening, the lock, the header),
// ntx_cursor.cpp (positioning), ntx_walk.cpp (whole-order walks),
// ntx_change.cpp (the change's state and steps), ntx_tree_edit.cpp (the
// entry edits) and ntx_journal.cpp (the intent and the pages records).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files/db_file.h"
#include "platform/index/entry_edits.h"
#include "platform/ntx/index_lock.h"
#include "platform/ntx/ntx_format.h"
#include "platform/ntx/ntx_lock.h"
#include "platform/ntx/ntx_page.h"
#include "platform/ntx/page_cache.h"

namespace kuvo::table::ntx {

class NtxFile final : public EntryEdits {
 public:
  // Throws FileNotFound, NotATable, TruncatedFile, CorruptFile.
  static std::unique_ptr<NtxFile> open(const std::string& path, Environment& env = system::systemEnvironment());
  const Header& header() const { return header_; }
  const std::string& path() const { return file_.path(); }
  std::optional<FileInfo> fileInfo() const { return file_.tryInfo(); }
  bool writable() const { return !file_.readOnly(); }
  bool unique() const override { return header_.unique; }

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

  // A change, in the steps of the index seam (order.h), run by the
  // coordinator of record changes for this index and the table's others:
  //   beginChange    takes the lock (LockedError) and reads the index anew
  //   noteIntent     records the record about to change, before its write
  //   the entry edits (EntryEdits), in memory: keys are padded with blanks
  //                  to the key length; removeEntry throws CorruptFile for
  //                  a missing entry
  //   writeChange    writes the new pages; the old tree still stands
  //   switchChange   makes the new tree the index (one write in place)
  //   unswitchChange takes a switch back before endChange (the old tree is
  //                  still whole until then): the index as it was
  //   abandonChange  forgets a change not switched: the index as it was
  //   endChange      settles a switched change (its intent cleared), chains
  //                  the old tree's pages free and lets go
  // endChange follows every beginChange that returned.
  //
  // The steps run in their order; each checks the state it finds:
  //
  //   STATE       THE CHANGE
  //   kIdle       none; the lock is not held for one
  //   kBegun      the lock held exclusively and the index read anew; the
  //               intent and the entry edits are made here, in memory
  //   kWritten    the new pages written where the old tree does not look
  //   kSwitched   the header names the new tree; the old one stays whole
  //               until endChange
  //   kAbandoned  forgotten: nothing of it is left in the file
  //
  //   STEP            kIdle      kBegun       kWritten     kSwitched    kAbandoned
  //   beginChange     -> kBegun  misuse       misuse       misuse       misuse
  //   noteIntent,     misuse     (stays)      misuse       misuse       misuse
  //     entry edits
  //   writeChange     misuse     -> kWritten  misuse       misuse       misuse
  //   switchChange    misuse     misuse       -> kSwitched misuse       misuse
  //   unswitchChange  misuse     misuse       misuse       -> kAbandoned misuse
  //   abandonChange   misuse     -> kAbandoned -> kAbandoned misuse     (stays)
  //   endChange       misuse     abandons,    abandons,    settles,     -> kIdle
  //                              -> kIdle     -> kIdle     -> kIdle
  //
  // A step that fails leaves the state as it was (beginChange: kIdle,
  // nothing held). "misuse" throws std::logic_error: a caller broke the
  // order of the steps.
  enum class ChangeState { kIdle, kBegun, kWritten, kSwitched, kAbandoned };
  ChangeState changeState() const { return state_; }
  // The change's own fields against its state: the lock held for every
  // state but kIdle, no page of a change kept in kIdle or kAbandoned, the
  // header switched only in kSwitched. Throws std::logic_error naming what
  // disagrees. Every step runs it once it has moved the state.
  void checkState() const;
  using LowestHolder = table::LowestHolder;
  void beginChange();
  void noteIntent(bool append, std::uint32_t recno, std::string_view oldKey);
  bool hasEntry(std::string_view key, std::uint32_t recno) override;
  std::uint32_t holderOf(std::string_view key) override;
  void insertEntry(std::string_view key, std::uint32_t recno) override;
  void removeEntry(std::string_view key, std::uint32_t recno) override;
  void writeChange();
  void switchChange();
  void unswitchChange();
  void abandonChange();
  void endChange();

  // A change of one record's key that a killed program left unfinished.
  struct Intent {
    enum class Kind : std::uint8_t { kEdit = 1, kAppend = 2 };
    Kind kind = Kind::kEdit;
    std::uint32_t recno = 0;
    std::string oldKey;  // the record's key before the change (edits only)
  };
  // Finishes such a change, if the header holds one: makes the index list
  // record `recno` under the key `keyOfRecord` gives for it now (nullopt:
  // the record does not exist), and clears the intent. Returns what was
  // finished. Throws LockedError when the index lock cannot be had.
  std::optional<Intent> finishInterrupted(const std::function<std::optional<std::string>(std::uint32_t)>& keyOfRecord,
                                          const LowestHolder& lowestHolder);
  // The free chain as the header and its pages give it (for the verifier):
  // the offsets in order; stops at a page that is not ours or at a cycle.
  std::vector<std::uint32_t> freeChain();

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
  // The cursor's entry as the pages at hand have it (no lock, no refresh).
  std::uint32_t entryRecno();
  std::string entryKey();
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

  // Changes (ntx_change.cpp, ntx_tree_edit.cpp, ntx_journal.cpp).
  // Moves the change from one of `from` to `to` (std::logic_error when it
  // is in none of them: `step` names the step), then checks the state.
  void enterState(const char* step, std::initializer_list<ChangeState> from, ChangeState to);
  void requireState(const char* step, ChangeState state) const;
  // Runs one change under the index lock: the header read again before,
  // the new tree written and switched to after (see the top of the file).
  void update(const std::function<void()>& change);
  // A page as this change sees it: as changed so far, or as read.
  Node load(std::uint32_t offset);
  std::shared_ptr<const Page> pageAt(std::uint32_t offset);
  void store(const Node& node);
  std::uint32_t allocatePage();
  void releasePage(std::uint32_t offset);
  // Gives one key of the overfull `node`, child `j` of `parent`, to a
  // sibling with room, through the parent; false when neither has room.
  bool rotateIntoSibling(Node& parent, std::size_t j, Node& node);
  void writeIntent(Intent::Kind kind, std::uint32_t recno, std::string_view oldKey);
  std::optional<Intent> readIntent();
  // Writes the changed pages at their new places and switches the header.
  void commit();
  void writeChangedPages();
  void switchHeader();
  // After a switch: the change's pages and its intent are done with.
  void settleSwitch();
  // Forgets a failed change: nothing of it stays in the file.
  void abandon();
  // Puts the old tree's pages on the free chain.
  void chainFreedPages();
  // Records what the change does with pages (ntx_format.h), before any.
  void writePages(std::uint32_t newRoot);
  // Finishes what a stopped change left with its pages (chains the freed
  // ones if its switch was made, else cuts the file back and chains again
  // the free pages it took); false when there was nothing.
  bool finishPages();
  // The free chain from `head` (no lock taken).
  std::vector<std::uint32_t> chainFrom(std::uint32_t head);

  DbFile file_;
  Header header_;
  PageCache cache_{file_, header_};
  IndexLock lock_;
  std::vector<std::pair<std::uint32_t, int>> stack_;  // (page, position) from the root

  // The change in progress: pages by the offset the change knows them by
  // (an old page's, or one taken for the change), which of those were
  // taken for it, the old pages to free once the new tree stands, and
  // where the file ended and grows to.
  std::map<std::uint32_t, Node> pending_;
  std::set<std::uint32_t> fresh_;
  std::vector<std::uint32_t> freedLater_;
  std::vector<std::pair<std::uint32_t, std::string>> takenFree_;  // free pages taken, in order, with their bytes
  std::string tailBefore_;                          // the header's tail (intents) before
  std::uint64_t sizeBefore_ = 0;
  std::uint64_t nextFreeOffset_ = 0;
  std::uint32_t freeHeadBefore_ = 0;
  bool intentWritten_ = false;
  bool switched_ = false;                           // the header names the change's new tree
  ChangeState state_ = ChangeState::kIdle;
  Header headerBefore_;                             // the header as the change began
  std::map<std::uint32_t, std::uint32_t> moved_;   // old page -> its new place
  std::uint32_t newRoot_ = 0;
  bool reopened_ = false;  // since changedOnDisk last asked
  // The entry to find again after the index was opened anew.
  std::optional<std::pair<std::string, std::uint32_t>> reseek_;
};

// Checks the header page; throws NotATable or CorruptFile naming `path`.
Header decodeHeader(const std::string& raw, const std::string& path, std::uint64_t fileSize);

}  // namespace kuvo::table::ntx
