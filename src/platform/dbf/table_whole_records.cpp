// Table::forEachWholeRecord: a whole-table read in which every record
// visited is one that some program wrote, never half of one write and half
// of the next. Programs of this file family change a record under its lock
// in one write; a read that meets such a write may see part of it. Each
// block of records is read twice; a record whose two reads differ is read
// once more under its record lock (shared: the writer is let finish
// first).
#include <algorithm>
#include <cstring>

#include "platform/dbf/table.h"
#include "platform/files/errors.h"
#include "platform/files/lock_ranges.h"

namespace kuvo::table {

void Table::readUnderRecordLock(std::uint32_t recno, char* to) {
  if (!dbf_.lockShared(kLockBase + recno, 1, kReadWait))
    throw LockedError(path() + ": record " + std::to_string(recno) + " stayed locked by another program while it changed");
  const RangeLock held(dbf_, kLockBase + recno, 1);
  dbf_.readExact(header_.recordOffset(recno), to, header_.recordLength, "a record");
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
    gatherRecords(mapped.get(), areaStart, buffer.data(), recnos, n, ahead);
    gatherRecords(mapped.get(), areaStart, again.data(), recnos, n, 0);
    eof_ = false;
    for (std::size_t k = 0; k < n; ++k) {
      char* record = buffer.data() + k * recLen;
      if (std::memcmp(record, again.data() + k * recLen, recLen) != 0) readUnderRecordLock(recnos[k], record);
      recno_ = recnos[k];
      view_ = record;
      visit(*this);
    }
    i += n;
  }
  moveToEnd();
}

}  // namespace kuvo::table
