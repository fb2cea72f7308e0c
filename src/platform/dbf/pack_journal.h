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
// waits for it.
//
//   <folder>/.kuvo2-pack-<table file name>.journal
//     kuvo2 pack journal 2
//     table\t<table file name>
//     memo\t<memo file name>              when the table has one
//     index\t<index file name>            one line each
//     <new file>\t<file it replaces>      one line each
//     commit                              only once every new file is whole
//
// Every name is a file name in the table's folder, resolved from there, so
// the folder a program runs from does not matter. Anyone who may write to
// a shared folder may put a file at the journal's name, so a journal is
// obeyed only when every line of it is one a pack of this table writes:
// each new file is the ".kuvo2-pack-" form of its target, and each target
// is the table, its memo file or an index the journal names; each file is
// a regular file (never a link), and a new table reads as a table. Any
// other journal is left in place and the open is refused, naming it.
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

// The files of one rewrite, by their paths (all in the table's folder).
struct PackFiles {
  std::string table;
  std::string memo;                  // empty: the table has none
  std::vector<std::string> indexes;  // rebuilt beside it
};

class PackJournal {
 public:
  // Creates the journal, locked, listing each file with its new one.
  // Throws LockedError when another rewrite's journal exists.
  PackJournal(Environment& env, const PackFiles& files);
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
  std::vector<std::pair<std::string, std::string>> files_;  // (new, target) paths
  DbFile journal_;
  bool committed_ = false, done_ = false;
};

// What an open found of an interrupted rewrite.
enum class PackLeft {
  kNothing,     // no journal
  kFinished,    // a rewrite a stopped program left was finished or undone
  kForReaders,  // a journal this program may not act on here (the folder
                // or the journal can only be read): the old files are
                // whole and may be read, but not changed
};

// Finishes or undoes a rewrite of `tablePath` that a stopped program left.
// Throws LockedError while the rewriting program still runs; CorruptFile,
// naming the journal and touching nothing, for a journal that is not one
// of this table's rewrites; IoError when a rename fails.
PackLeft finishInterruptedPack(Environment& env, const std::string& tablePath);

}  // namespace kuvo::table
