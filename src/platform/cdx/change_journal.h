// Kill safety for changes of index files: FoxPro's here, and dBASE's
// .ndx and .mdx (platform/mdx), whose editors give the same change sets.
// FoxPro's nodes are chained by sibling links, and every format keeps its
// root in a fixed header, so a change cannot be written copy-on-write
// beside the old tree: nodes are overwritten in place. Before the first such write,
// the change set (every image with the bytes it replaces) goes to a
// journal beside the index, flushed with its folder; the index is then
// written and flushed, and the journal removed. FoxPro never looks at the
// journal, and the index holds no byte of ours.
//
// The next program of ours that opens the index (recover) finds a journal
// left by a kill and either finishes the change (writes every new image)
// or undoes it (writes every old image back and cuts the appended nodes
// off), as its caller decides: the caller knows whether the table's own
// change happened. It first checks that each image's place still holds
// its old or its new bytes; when some other program wrote the index since
// (FoxPro itself, which knows nothing of the journal), it touches nothing
// and says so. A journal cut short by the kill was never acted on: the
// index was not yet written, and the journal is removed.
//
//   <folder>/.kuvo2-index-<index file name>.journal
//   OFFSET SIZE DESCRIPTION
//        0    8 "KUVO2IXJ"
//        8    8 the index's size before the change
//       16    8 its size after
//       24    4 n, the number of images
//       28    4 1, the journal's version
//       32    . n images: offset (8), length L (4), 1 when it has old
//               bytes else 0 (4), the old bytes (L, when it has them),
//               the new bytes (L)
//        .    8 FNV-1a 64 of every byte before it
//        .    8 "KUVO2END"
// Integers little-endian.
#pragma once

#include <string>

#include "platform/cdx/change_set.h"
#include "platform/files/db_file.h"

namespace kuvo::table::cdx {

std::string journalPathOf(const std::string& indexPath);

// The journal of one change of one index file: written and flushed by
// prepare(), removed by commit().
class ChangeJournal {
 public:
  ChangeJournal(Environment& env, std::string indexPath) : env_(env), indexPath_(std::move(indexPath)) {}

  // Writes the journal of `changes` and flushes it with its folder.
  // Throws IoError (the journal then removed) or LockedError when a
  // journal of an unfinished change is there.
  void prepare(const ChangeSet& changes);
  // The change is whole in the index: the journal goes.
  void commit();

 private:
  Environment& env_;
  std::string indexPath_;
};

// The steps of a change for a coordinator of several files: after
// ChangeJournal::prepare, writeChange writes every new image and flushes;
// undoChange (on a failure elsewhere, before commit) puts every old image
// back, cuts the appended nodes off and flushes.
void writeChange(DbFile& file, const ChangeSet& changes);
void undoChange(DbFile& file, const ChangeSet& changes);

// Applies `changes` to the open index `file` under a journal: prepare, the
// writes, a flush, commit. On a failure the old images are put back at
// once (when that fails too, the journal stays for recover) and the error
// is rethrown.
void applyChange(DbFile& file, const ChangeSet& changes);

enum class Recovery {
  kNothing,   // no journal, or one the kill cut short
  kFinished,  // every new image written
  kUndone,    // every old image back, the file its old size
  kForeign,   // another program wrote the index since: nothing touched
};

// Finishes (`finish`) or undoes the change a journal beside `indexPath`
// records; removes the journal. Throws IoError when the index cannot be
// written (the journal then stays).
Recovery recoverChange(Environment& env, const std::string& indexPath, bool finish);

}  // namespace kuvo::table::cdx
