// Table::appendRecordWithMemos: a new record and its memos as one change.
// The memo blocks are written first, then the record that points at them,
// so that a program stopped at any instant leaves either no record or a
// whole one (at worst, memo blocks that no record points at, which cost
// room and nothing else).
#include <optional>

#include "platform/dbf/table.h"
#include "platform/files/errors.h"
#include "platform/files/le.h"
#include "platform/files/lock_ranges.h"

namespace kuvo::table {
namespace {

// How long the memo allocation (the append lock) is awaited.
constexpr double kMemoLockWait = 5.0;

}  // namespace

void Table::appendRecordWithMemos(std::string record, const std::vector<std::pair<int, std::string>>& memos) {
  if (memos.empty()) return appendRecord(record);
  refuseChanges();
  if (!memo_) throw StoreRefused(path() + ": the table has no memo file to hold a memo");
  if (record.size() != header_.recordLength)
    throw StoreRefused(path() + ": a record of " + std::to_string(record.size()) + " bytes does not fit the table's " +
                       std::to_string(header_.recordLength));
  // The allocation lock, held from the first memo until the record points
  // at them (appendRecord takes it again and lets it go at its end).
  if (!dbf_.lock(kLockBase, 1, kMemoLockWait))
    throw LockedError(path() + ": another program keeps the table busy (append lock)");
  DbFile& memoFile = memo_->file();
  std::uint8_t headBefore[4];
  memoFile.readExact(0, headBefore, 4, "the memo file's header");
  const std::uint64_t sizeBefore = memoFile.size();
  std::uint64_t sizeAfter = sizeBefore;
  try {
    for (const auto& [index, text] : memos) {
      const FieldDesc& f = fieldDesc(index);
      if (!f.inMemoFile) throw StoreRefused(path() + ": field " + f.name + " is no memo field");
      const std::string pointer = MemoFile::pointerBytes(text.empty() ? 0 : memo_->append(text), f.length);
      record.replace(static_cast<std::size_t>(f.offset), pointer.size(), pointer);
    }
    sizeAfter = memoFile.size();
    appendRecord(record);
  } catch (...) {
    // The memos are taken back when no other program has written to the
    // memo file since (the lock is had again, and the file ends where this
    // change left it); otherwise they stay, pointed at by nothing.
    try {
      if (dbf_.lock(kLockBase, 1, kMemoLockWait)) {
        const RangeLock held(dbf_, kLockBase, 1);
        if (memoFile.size() == sizeAfter) {
          memoFile.writeAt(0, headBefore, 4);
          memoFile.truncate(sizeBefore);
        }
      }
    } catch (...) {
    }
    throw;
  }
}

}  // namespace kuvo::table
