/*
 * Tracks one program's hold on an index as a small state machine, calling the supplied actions
 * only when a lock must really be taken or released. Reads, scans and updates all acquire through
 * take(), which sets the state, depth and counters afresh. Releases go through letGo(), while
 * forget() clears the bookkeeping alone, for a lock that vanished with its file. Begin and end
 * calls must pair up, or misuse() throws.
 */
#include "platform/ntx/index_lock.h"

#include <stdexcept>

#include "platform/files/errors.h"

namespace kuvo::table::ntx {

void IndexLock::misuse(const char* operation) const {
  // Indexed by the value of State, so the names must stay in the order of the enumerators.
  static const char* const kNames[] = {"free", "read", "kept", "scan read", "update"};
  throw std::logic_error(what_ + ": " + operation + " while the index lock is " +
                         kNames[static_cast<int>(state_)]);
}

void IndexLock::take(bool exclusive, double timeoutSeconds) {
  const State target = exclusive ? State::kUpdate : scanning_ ? State::kScanRead : State::kRead;
  for (int attempt = 0;; ++attempt) {
    if (!actions_.take(exclusive, timeoutSeconds))
      throw LockedError(what_ + ": another program keeps the index locked; try again");
    // Set before replaced() runs, because letGo() releases nothing while the state is kFree.
    state_ = target;
    depth_ = exclusive ? 0 : 1;
    scanReads_ = 0;
    headerKnown_ = false;
    // Attempts run from 0 to 3; the last one is accepted without asking replaced() again, which
    // ends the loop.
    if (attempt == 3 || !actions_.replaced) return;
    bool lost = false;
    try {
      lost = actions_.replaced();  // may read the old file under the lock just taken
    } catch (...) {
      letGo();
      throw;
    }
    if (!lost) return;
    forget();  // the lock went with the old file: take it on the new one
  }
}

void IndexLock::letGo() {
  if (state_ != State::kFree) actions_.letGo();
  forget();
}

// scanning_ is left alone: a scan outlives a lost or renewed lock, and its next read enters
// kScanRead again.
void IndexLock::forget() {
  state_ = State::kFree;
  depth_ = 0;
  scanReads_ = 0;
  headerKnown_ = false;
}

void IndexLock::beginRead(double timeoutSeconds) {
  switch (state_) {
    case State::kFree: take(false, timeoutSeconds); return;
    case State::kKept:
      if (++scanReads_ >= kScanReads) {
        // A long scan gives writers their turn, then looks at the index again.
        letGo();
        take(false, timeoutSeconds);
        return;
      }
      state_ = State::kScanRead;
      depth_ = 1;
      return;
    case State::kRead:
    case State::kScanRead:
    case State::kUpdate: ++depth_; return;
  }
}

void IndexLock::endRead() {
  switch (state_) {
    case State::kRead:
      if (--depth_ > 0) return;
      // Reached when a scan began during this read; the lock passes to the scan instead of being
      // released.
      if (scanning_) {
        state_ = State::kKept;
        return;
      }
      letGo();
      return;
    case State::kScanRead:
      if (--depth_ == 0) state_ = State::kKept;
      return;
    case State::kUpdate:
      // Depth starts at 0 under an update, so it is tested before it is lowered.
      if (depth_ == 0) misuse("the end of a read");
      --depth_;
      return;
    case State::kFree:
    case State::kKept: misuse("the end of a read");
  }
}

void IndexLock::beginScan() {
  if (state_ == State::kUpdate) misuse("a scan");
  scanning_ = true;
}

void IndexLock::endScan() {
  switch (state_) {
    case State::kKept: scanning_ = false; letGo(); return;
    // Reads are still open, so the lock stays and the last endRead() releases it.
    case State::kScanRead: scanning_ = false; state_ = State::kRead; return;
    case State::kFree:
    case State::kRead: scanning_ = false; return;
    case State::kUpdate: misuse("the end of a scan");
  }
}

void IndexLock::beginUpdate(double timeoutSeconds) {
  if (state_ != State::kFree) misuse("an update");
  take(true, timeoutSeconds);
}

void IndexLock::endUpdate() {
  if (state_ != State::kUpdate || depth_ != 0) misuse("the end of an update");
  letGo();
}

}  // namespace kuvo::table::ntx
