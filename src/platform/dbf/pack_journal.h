// The journal that makes a rewrite of a table and its files (a pack) all or
// nothing. The new files are written beside the old ones under names of
// their own; the journal lists each with the file it replaces. Once every
// new file is on disk, a "commit" line is added and flushed: that is the
// moment the rewrite happens. The new files are then renamed over the old
// ones and the journal removed.
//
// Whoever opens the table next finishes a rewrite that was stopped (a kill,
// a power cut): after the commit line, the remaining renames are done;
// before it, the new files are removed and the old set stays. While the
// rewriting program lives it keeps the journal's byte 0 locked, and an open
// finds the table busy.
//
//   <folder>/.kuvo2-pack-<table file name>.journal
//     kuvo2 pack journal 1
//     <new file>\t<file it replaces>      one line each
//     commit                              only once every new file is whole
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/files/db_file.h"

namespace kuvo::table {

// The journal of a table file; the name a new file written to replace
// `target` takes beside it.
std::string packJournalPath(const std::string& tablePath);
std::string packNewPath(const std::string& target);

class PackJournal {
 public:
  // Creates the journal, locked, listing the (new file, target) pairs.
  // Throws LockedError when another rewrite's journal exists.
  PackJournal(Environment& env, const std::string& tablePath, std::vector<std::pair<std::string, std::string>> files);
  ~PackJournal();
  PackJournal(const PackJournal&) = delete;
  PackJournal& operator=(const PackJournal&) = delete;

  // The commit line, flushed with the folder: from here on the rewrite
  // completes, if not by this program then by the next open.
  void commit();
  // The renames, then the journal removed. Only after commit.
  void complete();
  // Removes the new files and the journal: the old set stays. Only before
  // commit; never throws.
  void abandon() noexcept;

 private:
  Environment& env_;
  std::string path_;
  std::vector<std::pair<std::string, std::string>> files_;
  DbFile journal_;
  bool committed_ = false, done_ = false;
};

// Finishes or undoes a rewrite of `tablePath` that a stopped program left
// (nothing when there is no journal). Throws LockedError while the
// rewriting program still runs, IoError when a rename fails.
void finishInterruptedPack(Environment& env, const std::string& tablePath);

}  // namespace kuvo::table
