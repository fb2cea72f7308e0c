#include "platform/ntx/ntx_lock.h"

#include <algorithm>

#include "platform/files/lock_ranges.h"

namespace kuvo::table::ntx {

bool lockIndex(DbFile& file, bool exclusive, double timeoutSeconds) {
  // One wait for both: the intent byte and the range share the time given.
  system::Clock& clock = file.environment().clock();
  const double deadline = clock.monotonic() + timeoutSeconds;
  const bool intent = exclusive ? file.lock(kIndexIntentByte, 1, timeoutSeconds)
                                : file.lockShared(kIndexIntentByte, 1, timeoutSeconds);
  if (!intent) return false;
  const RangeLock passed(file, kIndexIntentByte, 1);  // let go once the index lock is had, or not
  const double left = std::max(0.0, deadline - clock.monotonic());
  return exclusive ? file.lock(kLockBase, kIndexLockLength, left) : file.lockShared(kLockBase, kIndexLockLength, left);
}

void unlockIndex(DbFile& file) { file.unlock(kLockBase, kIndexLockLength); }

}  // namespace kuvo::table::ntx
