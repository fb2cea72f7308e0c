// A new file written beside its target under a temporary name and put in
// place whole: write, flush to disk, rename over the target, flush the
// folder. Until then the target is untouched; the temporary file goes away
// if anything fails first (or the process is terminated).
//
// The temporary file is made new (never through a link, never a name that
// another program could have planted) in the target's folder. A file it
// replaces keeps its owner, group and permission bits: they are given to
// the new file before anything is written into it, and where this user may
// not give them, nothing is made at all.
#pragma once

#include <string>

#include "platform/files/db_file.h"

namespace kuvo::table {

class FileReplacement {
 public:
  // A temporary file in the target's folder (unnamed where the system
  // allows, see DbFile::createTemporary), with the permission bits `mode`
  // (the table's own, without execute bits) when there is no target yet,
  // else the target's owner, group and mode. Its errors name the target.
  // Throws IoError (nothing can be made there), StoreRefused (the target
  // is a folder, or its owner and mode cannot be kept).
  FileReplacement(Environment& env, std::string target, const char* kind, unsigned mode);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  DbFile& file() { return file_; }
  const std::string& target() const { return target_; }

  // Flushes the written file to disk (only when `durable`).
  void finish(bool durable);
  // Renames the file over the target; throws IoError naming `what` when
  // the rename fails (the target then keeps its old contents).
  void putInPlace(const char* what);

 private:
  Environment& env_;
  std::string target_;
  std::string kind_;
  DbFile file_;
  bool inPlace_ = false;
};

// Gives `file` (a new file about to replace `target`) the owner, group and
// mode of `targetFacts`; StoreRefused, with the reason, where this user
// may not.
void keepOwnerAndMode(DbFile& file, const FileInfo& targetFacts, const std::string& target);

// Flushes the folder holding `path`, so that a rename into it lasts.
void syncFolderOf(Environment& env, const std::string& path);

// The permission bits a new file made from a table's file gets.
inline unsigned newFileMode(const FileInfo& source) { return source.mode & 0666; }

}  // namespace kuvo::table
