// Table::forEachWholeRecord: a whole-table read in which every record
// visited is one that some program wrote, never half of one write and half
// of the next. Programs of this file family change a record under its lock
// in one write; a read that meets such a write may see part of it.
//
// A block of records is read under one shared lock of all their record
// locks when it can be had at once: no writer writes them meanwhile. When
// another program holds one of them (an editor, a writer in its write),
// the block is read twice, each record whose reads differ or whose lock is
// held elsewhere is read under its own lock, and the block is read a third
// time after those looks: a record that a writer was in the middle of
// during both reads, and finished before its lock was looked at, reads
// differently the third time and is read under its lock too.
#include <algorithm>
#include <cstring>

#include "platform/dbf/table.h"
#include "platform/files/errors.h"
#include "platform/files/lock_ranges.h"

namespace kuvo::table {

namespace {

// How long a record that reads the same each time is awaited when another
// program holds its lock (an editor may hold it for as long as a user
// types; its write, when it comes, is one).
constexpr double kHeldRecordWait = 0.05;

}  // namespace

bool Table::readUnderRecordLock(std::uint32_t recno, char* to, double waitSeconds) {
  if (!dbf_.lockShared(kLockBase + recno, 1, waitSeconds)) return false;
  const RangeLock held(dbf_, kLockBase + recno, 1);
  dbf_.readExact(header_.recordOffset(recno), to, header_.recordLength, "a record");
  return true;
}

void Table::readChangingRecord(std::uint32_t recno, char* to) {
  if (!readUnderRecordLock(recno, to, kReadWait))
    throw LockedError(path() + ": record " + std::to_string(recno) + " stayed locked by another program while it changed");
}

void Table::forEachWholeRecord(const std::function<void(Table&)>& visit) {
  std::vector<std::uint32_t> sequence;
  std::uint32_t count = 0;
  {
    const ReadHold hold = readHold();
    count = recordCount();
    if (order_) sequence = orderSequence(count);
  }
  const std::size_t total = order_ ? sequence.size() : count;
  std::uint64_t areaStart = 0;
  const std::unique_ptr<system::MappedArea> mapped = mapRecordArea(count, areaStart);
  const std::size_t recLen = header_.recordLength;
  const std::size_t perBuffer = std::max<std::size_t>(1, (1u << 20) / recLen);
  std::string buffer(perBuffer * recLen, ' '), again(perBuffer * recLen, ' ');
  std::vector<std::uint32_t> natural;
  std::vector<bool> settled;
  bof_ = false;
  orderSynced_ = false;
  for (std::size_t i = 0; i < total;) {
    const std::size_t n = std::min(perBuffer, total - i);
    const std::uint32_t* recnos = nullptr;
    if (order_) {
      recnos = sequence.data() + i;
    } else {
      natural.resize(n);
      for (std::size_t k = 0; k < n; ++k) natural[k] = static_cast<std::uint32_t>(i + k + 1);
      recnos = natural.data();
    }
    const std::size_t ahead = order_ ? total - i - n : 0;
    const auto [lowest, highest] = std::minmax_element(recnos, recnos + n);
    const std::uint64_t lockStart = kLockBase + *lowest, lockLength = *highest - *lowest + 1;
    bool quiet = false;
    try {
      quiet = dbf_.lockShared(lockStart, lockLength, 0.0);
    } catch (const IoError&) {
      quiet = false;  // a file system without locks: the reads alone tell
    }
    if (quiet) {
      const RangeLock held(dbf_, lockStart, lockLength);
      gatherRecords(mapped.get(), areaStart, buffer.data(), recnos, n, ahead);
    } else {
      gatherRecords(mapped.get(), areaStart, buffer.data(), recnos, n, ahead);
      gatherRecords(mapped.get(), areaStart, again.data(), recnos, n, 0);
      settled.assign(n, false);
      for (std::size_t k = 0; k < n; ++k) {
        char* record = buffer.data() + k * recLen;
        if (std::memcmp(record, again.data() + k * recLen, recLen) != 0) {
          readChangingRecord(recnos[k], record);
          settled[k] = true;
        } else if (dbf_.lockedByOther(kLockBase + recnos[k], 1)) {
          settled[k] = readUnderRecordLock(recnos[k], record, kHeldRecordWait);
        }
      }
      gatherRecords(mapped.get(), areaStart, again.data(), recnos, n, 0);
      for (std::size_t k = 0; k < n; ++k) {
        char* record = buffer.data() + k * recLen;
        if (!settled[k] && std::memcmp(record, again.data() + k * recLen, recLen) != 0) readChangingRecord(recnos[k], record);
      }
    }
    eof_ = false;
    for (std::size_t k = 0; k < n; ++k) {
      recno_ = recnos[k];
      view_ = buffer.data() + k * recLen;
      visit(*this);
    }
    i += n;
  }
  moveToEnd();
}

}  // namespace kuvo::table
