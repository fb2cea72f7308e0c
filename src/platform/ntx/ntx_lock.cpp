#include "platform/ntx/ntx_lock.h"

#include "platform/files/lock_ranges.h"

namespace kuvo::table::ntx {

bool lockIndex(DbFile& file, bool exclusive, double timeoutSeconds) {
  const bool intent = exclusive ? file.lock(kIndexIntentByte, 1, timeoutSeconds)
                                : file.lockShared(kIndexIntentByte, 1, timeoutSeconds);
  if (!intent) return false;
  const RangeLock passed(file, kIndexIntentByte, 1);  // let go once the index lock is had, or not
  return exclusive ? file.lock(kLockBase, kIndexLockLength, timeoutSeconds)
                   : file.lockShared(kLockBase, kIndexLockLength, timeoutSeconds);
}

void unlockIndex(DbFile& file) { file.unlock(kLockBase, kIndexLockLength); }

}  // namespace kuvo::table::ntx
