/*
 * Locks an index file in two steps, an intent byte and then the real range, so that a waiting
 * writer holding the intent byte keeps new readers from slipping in ahead.
 */
#include "platform/table/ntx_lock.h"

#include "platform/table/ntx_format.h"

namespace kuvo::table::ntx {
namespace {

constexpr std::uint64_t kIntentByte = 999999000ull;

}  // namespace

bool lockIndex(DbFile& file, bool exclusive, double timeoutSeconds) {
  const bool intent = exclusive ? file.lock(kIntentByte, 1, timeoutSeconds)
                                : file.lockShared(kIntentByte, 1, timeoutSeconds);
  if (!intent) return false;
  const bool held = exclusive ? file.lock(kLockBase, kLockLength, timeoutSeconds)
                              : file.lockShared(kLockBase, kLockLength, timeoutSeconds);
  // Given back whether or not the range was obtained.
  file.unlock(kIntentByte, 1);
  return held;
}

void unlockIndex(DbFile& file) { file.unlock(kLockBase, kLockLength); }

}  // namespace kuvo::table::ntx
