// Table::openOnce: one try at opening a table for shared use. The in-use
// lock is taken on the file opened, and that file must still be the one at
// the table's name once it is held: a pack that ended meanwhile renamed new
// files over the old ones, and an open holding the old file would read and
// write a table nobody else sees any more.
#include <memory>

#include "platform/dbf/pack_journal.h"
#include "platform/dbf/table.h"
#include "platform/files/errors.h"
#include "platform/files/lock_ranges.h"

namespace kuvo::table {
namespace {

// How long one try waits for the in-use byte (a pack holds it).
constexpr double kInUseLockWait = 2.0;

}  // namespace

std::unique_ptr<Table> Table::openOnce(const std::string& path, Environment& env) {
  // A pack another program left half done is finished (or undone) first.
  const PackLeft left = finishInterruptedPack(env, path);
  const bool forReaders = left == PackLeft::kForReaders;
  DbFile dbf(env, path, forReaders ? DbFile::Mode::kReadOnly : DbFile::Mode::kReadWrite);
  bool inUse = false;
  try {
    inUse = dbf.lockShared(kTableInUseByte, 1, kInUseLockWait);
  } catch (const IoError&) {
    inUse = true;  // a file system without locks: there is nothing to mark
  }
  if (!inUse) throw LockedError(path + ": another program is rewriting the table (pack); try again");
  const std::optional<FileInfo> named = env.infoAt(path);
  if (!named || !named->sameFileAs(dbf.info())) return nullptr;
  if (!forReaders && env.infoAt(packJournalPath(path), false)) return nullptr;
  DbfHeader header = readDbfHeader(dbf, path);
  if (dbf.lockedByOther(kLockBase + 1, kLockBase))
    throw LockedError(path + ": another program has the table open for its exclusive use (locked)");
  std::unique_ptr<Table> table(new Table(std::move(dbf), std::move(header)));
  if (forReaders)
    table->notes_.push_back(path + ": a pack of the table was stopped and cannot be finished here (the folder or " +
                            packJournalPath(path) +
                            " can only be read); the table is read as it was before the pack, and not changed");
  table->goTop();
  return table;
}

bool Table::stillAtItsName() const {
  const std::optional<FileInfo> named = dbf_.environment().infoAt(path());
  const std::optional<FileInfo> open = dbf_.tryInfo();
  if (!named || !open || !named->sameFileAs(*open)) return false;
  if (memo_) {
    const std::optional<FileInfo> memoNamed = dbf_.environment().infoAt(memo_->path());
    const std::optional<FileInfo> memoOpen = memo_->file().tryInfo();
    if (!memoNamed || !memoOpen || !memoNamed->sameFileAs(*memoOpen)) return false;
  }
  return !dbf_.environment().infoAt(packJournalPath(path()), false);
}

}  // namespace kuvo::table
