// The lock and refresh protocol of one open index: which lock this program
// holds on the index, on whose behalf, and whether the index header has
// been looked at under that hold (a header looked at within a hold need
// not be read again: nobody changes the index while the lock is held).
//
// Reads take the lock shared and nest; the outermost read lets it go. A
// scan (a whole-order walk, a locate) keeps the shared lock between its
// reads and lets writers in every kScanReads reads. A change takes the
// lock exclusively, outside any read.
//
//   STATE       HOLDS
//   kFree       nothing; the header is not known
//   kRead       the shared lock, for `depth` nested reads
//   kKept       the shared lock, kept by a scan between its reads
//   kScanRead   the shared lock kept by a scan, `depth` reads in progress
//   kUpdate     the exclusive lock, for one change (reads nest inside it)
//
//   OPERATION    kFree          kRead            kKept             kScanRead      kUpdate
//   beginRead    take shared    depth + 1        take anew every   depth + 1      depth + 1
//                -> kRead                        kScanReads reads;
//                                                -> kScanRead
//   endRead      misuse         depth - 1; at 0  misuse            depth - 1; at  depth - 1
//                               scanning ?                         0 -> kKept
//                               kKept : let go
//                               -> kFree
//   beginScan    scanning on    scanning on      (stays on)        (stays on)     misuse
//   endScan      scanning off   scanning off     let go -> kFree   scanning off   misuse
//                                                                  -> kRead
//   beginUpdate  take exclusive misuse           misuse            misuse         misuse
//                -> kUpdate
//   endUpdate    misuse         misuse           misuse            misuse         let go -> kFree
//
// Every take forgets the header (another program may have changed the
// index while it was not held). A take that cannot have the lock within
// its wait throws LockedError and leaves the state as it was before the
// take (kKept, which let go first, becomes kFree). "misuse" throws
// std::logic_error: a caller broke the protocol.
#pragma once

#include <functional>
#include <string>

namespace kuvo::table::ntx {

class IndexLock {
 public:
  enum class State { kFree, kRead, kKept, kScanRead, kUpdate };
  static constexpr int kScanReads = 256;

  struct Actions {
    // Takes the lock (exclusive or shared) within `timeoutSeconds`; false
    // when another program keeps it.
    std::function<bool(bool exclusive, double timeoutSeconds)> take;
    std::function<void()> letGo;
    // After each take: whether the file at the index's name was replaced
    // and opened anew (the lock went with the old file and is taken again,
    // at most three times). Optional.
    std::function<bool()> replaced;
  };

  // `what` names the index in LockedError messages.
  IndexLock(Actions actions, std::string what) : actions_(std::move(actions)), what_(std::move(what)) {}
  IndexLock(const IndexLock&) = delete;
  IndexLock& operator=(const IndexLock&) = delete;

  void beginRead(double timeoutSeconds);
  void endRead();
  void beginScan();
  void endScan();
  void beginUpdate(double timeoutSeconds);
  void endUpdate();
  // The lock went with the file it was taken on (the index was opened
  // anew while it was held): this program holds nothing any more.
  void forget();

  State state() const { return state_; }
  int depth() const { return depth_; }
  bool scanning() const { return scanning_; }
  bool holding() const { return state_ != State::kFree; }
  // Whether the header was looked at since the lock was taken.
  bool headerKnown() const { return holding() && headerKnown_; }
  void headerLooked(bool known = true) { headerKnown_ = known && holding(); }

 private:
  [[noreturn]] void misuse(const char* operation) const;
  void take(bool exclusive, double timeoutSeconds);
  void letGo();

  Actions actions_;
  std::string what_;
  State state_ = State::kFree;
  int depth_ = 0;
  bool scanning_ = false;
  int scanReads_ = 0;
  bool headerKnown_ = false;
};

// One read under the index lock, for the lifetime of the guard.
class IndexRead {
 public:
  IndexRead(IndexLock& lock, double timeoutSeconds) : lock_(lock) { lock_.beginRead(timeoutSeconds); }
  ~IndexRead() { lock_.endRead(); }
  IndexRead(const IndexRead&) = delete;
  IndexRead& operator=(const IndexRead&) = delete;

 private:
  IndexLock& lock_;
};

}  // namespace kuvo::table::ntx
