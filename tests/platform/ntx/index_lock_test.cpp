// The index lock protocol, walked state by state and operation by
// operation as its table says: the lock taken and let go at the right
// moves, the header forgotten at every take, misuse refused, and a take
// that fails leaving nothing held.
#include "platform/ntx/index_lock.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/files/errors.h"

namespace kuvo::table::ntx {
namespace {

using State = IndexLock::State;

// A lock whose takes and lettings-go are recorded; takes fail on demand.
struct Recorded {
  // Calls in the order the lock made them; a refused take is logged too, since the entry is pushed
  // before the result is returned.
  std::vector<std::string> calls;
  bool refuse = false;
  int replacedTimes = 0;  // how many takes find the file replaced
  // The actions capture this, so a Recorded must stay where it was built: a copy's actions would
  // still write to the first object. Declared last, the lock is destroyed before the fields its
  // actions use. The double handed to a take is ignored, so no test here checks it.
  IndexLock lock{IndexLock::Actions{
                     [this](bool exclusive, double) {
                       calls.push_back(exclusive ? "take exclusive" : "take shared");
                       return !refuse;
                     },
                     [this] { calls.push_back("let go"); },
                     [this] {
                       // Asked after a successful take. True means the file was replaced and has
                       // been opened anew, so the lock must be taken again; a false answer leaves
                       // no entry in calls.
                       if (replacedTimes == 0) return false;
                       --replacedTimes;
                       calls.push_back("opened anew");
                       return true;
                     }},
                 "t.ntx"};
  // Hands over the log and empties it, so each expectation sees only the calls made since the
  // previous one.
  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(calls);
    return out;
  }
};

// Brings a fresh lock into `state`.
void enter(Recorded& r, State state) {
  switch (state) {
    case State::kFree: break;
    case State::kRead: r.lock.beginRead(1); break;
    // Kept means that a scan is on and no read is open: ending the read inside the scan does not
    // let the lock go.
    case State::kKept:
      r.lock.beginScan();
      r.lock.beginRead(1);
      r.lock.endRead();
      break;
    case State::kScanRead:
      r.lock.beginScan();
      r.lock.beginRead(1);
      break;
    case State::kUpdate: r.lock.beginUpdate(1); break;
  }
  // A failed ASSERT returns from this helper only; the calling test goes on.
  ASSERT_EQ(r.lock.state(), state);
  // Drops the calls made on the way, so that a case sees those of its own operation alone.
  r.take();
}

using Calls = std::vector<std::string>;

// Five states by six operations give the thirty rows. A shared hold is never raised to an
// exclusive one: beginUpdate is accepted from kFree alone. A scan by itself takes no lock, and
// beginScan inside a plain read leaves the state at kRead.
TEST(IndexLock, EveryStateAndOperationMovesAsTheTableSays) {
  enum class Op { kBeginRead, kEndRead, kBeginScan, kEndScan, kBeginUpdate, kEndUpdate };
  struct Case {
    State from;
    Op op;
    std::optional<State> to;  // nullopt: misuse
    Calls calls;
  } cases[] = {
      {State::kFree, Op::kBeginRead, State::kRead, {"take shared"}},
      {State::kFree, Op::kEndRead, std::nullopt, {}},
      {State::kFree, Op::kBeginScan, State::kFree, {}},
      {State::kFree, Op::kEndScan, State::kFree, {}},
      {State::kFree, Op::kBeginUpdate, State::kUpdate, {"take exclusive"}},
      {State::kFree, Op::kEndUpdate, std::nullopt, {}},
      {State::kRead, Op::kBeginRead, State::kRead, {}},
      {State::kRead, Op::kEndRead, State::kFree, {"let go"}},
      {State::kRead, Op::kBeginScan, State::kRead, {}},
      {State::kRead, Op::kEndScan, State::kRead, {}},
      {State::kRead, Op::kBeginUpdate, std::nullopt, {}},
      {State::kRead, Op::kEndUpdate, std::nullopt, {}},
      {State::kKept, Op::kBeginRead, State::kScanRead, {}},
      {State::kKept, Op::kEndRead, std::nullopt, {}},
      {State::kKept, Op::kBeginScan, State::kKept, {}},
      {State::kKept, Op::kEndScan, State::kFree, {"let go"}},
      {State::kKept, Op::kBeginUpdate, std::nullopt, {}},
      {State::kKept, Op::kEndUpdate, std::nullopt, {}},
      {State::kScanRead, Op::kBeginRead, State::kScanRead, {}},
      {State::kScanRead, Op::kEndRead, State::kKept, {}},
      {State::kScanRead, Op::kBeginScan, State::kScanRead, {}},
      {State::kScanRead, Op::kEndScan, State::kRead, {}},
      {State::kScanRead, Op::kBeginUpdate, std::nullopt, {}},
      {State::kScanRead, Op::kEndUpdate, std::nullopt, {}},
      {State::kUpdate, Op::kBeginRead, State::kUpdate, {}},
      {State::kUpdate, Op::kEndRead, std::nullopt, {}},
      {State::kUpdate, Op::kBeginScan, std::nullopt, {}},
      {State::kUpdate, Op::kEndScan, std::nullopt, {}},
      {State::kUpdate, Op::kBeginUpdate, std::nullopt, {}},
      {State::kUpdate, Op::kEndUpdate, State::kFree, {"let go"}},
  };
  for (const Case& c : cases) {
    // A fresh lock for each row, so that neither read depth nor an open scan carries over.
    Recorded r;
    enter(r, c.from);
    const std::string name = std::to_string(static_cast<int>(c.from)) + "/" + std::to_string(static_cast<int>(c.op));
    auto run = [&] {
      switch (c.op) {
        case Op::kBeginRead: r.lock.beginRead(1); break;
        case Op::kEndRead: r.lock.endRead(); break;
        case Op::kBeginScan: r.lock.beginScan(); break;
        case Op::kEndScan: r.lock.endScan(); break;
        case Op::kBeginUpdate: r.lock.beginUpdate(1); break;
        case Op::kEndUpdate: r.lock.endUpdate(); break;
      }
    };
    // Misuse must throw before any action runs. The continue also keeps the empty optional from
    // being dereferenced below.
    if (!c.to) {
      EXPECT_THROW(run(), std::logic_error) << name;
      EXPECT_EQ(r.take(), Calls{}) << name << ": misuse touches no lock";
      continue;
    }
    run();
    EXPECT_EQ(r.lock.state(), *c.to) << name;
    EXPECT_EQ(r.take(), c.calls) << name;
  }
}

// Only the change of depth from 0 to 1 takes the lock and only the change from 1 to 0 lets it go,
// so three reads log one pair of calls.
TEST(IndexLock, ReadsNestAndTheOutermostLetsGo) {
  Recorded r;
  r.lock.beginRead(1);
  r.lock.beginRead(1);
  r.lock.beginRead(1);
  EXPECT_EQ(r.lock.depth(), 3);
  r.lock.endRead();
  r.lock.endRead();
  EXPECT_EQ(r.lock.state(), State::kRead);
  r.lock.endRead();
  EXPECT_EQ(r.lock.state(), State::kFree);
  EXPECT_EQ(r.take(), (Calls{"take shared", "let go"}));
  // Reads nested in an update take nothing and leave it exclusive.
  r.lock.beginUpdate(1);
  r.lock.beginRead(1);
  // Accepted because a read is open inside the update; the table above refuses endRead in an
  // update that has none.
  r.lock.endRead();
  r.lock.endUpdate();
  EXPECT_EQ(r.take(), (Calls{"take exclusive", "let go"}));
}

TEST(IndexLock, AScanKeepsTheLockAndLetsWritersInEveryFewHundredReads) {
  Recorded r;
  r.lock.beginScan();
  // The read that takes the lock, then kScanReads reads on the kept lock,
  // the last of which lets go and takes it again.
  for (int i = 0; i <= IndexLock::kScanReads; ++i) {
    r.lock.beginRead(1);
    // Skipped in the last round, so a header still known after the loop could only be left over
    // from before the new take.
    if (i < IndexLock::kScanReads) r.lock.headerLooked();
    r.lock.endRead();
  }
  EXPECT_EQ(r.take(), (Calls{"take shared", "let go", "take shared"}));
  EXPECT_FALSE(r.lock.headerKnown()) << "a new take forgets the header";
  EXPECT_EQ(r.lock.state(), State::kKept);
  r.lock.endScan();
  EXPECT_EQ(r.take(), Calls{"let go"});
}

TEST(IndexLock, TheHeaderIsKnownOnlyWithinTheHoldItWasLookedAtIn) {
  Recorded r;
  // Looking at the header without a hold must not be remembered, or the next hold would trust it.
  r.lock.headerLooked();
  EXPECT_FALSE(r.lock.headerKnown()) << "nothing held: nothing known";
  r.lock.beginRead(1);
  EXPECT_FALSE(r.lock.headerKnown());
  r.lock.headerLooked();
  // A nested read stays in the same hold, so what was seen of the header remains valid.
  r.lock.beginRead(1);
  EXPECT_TRUE(r.lock.headerKnown());
  r.lock.endRead();
  r.lock.endRead();
  r.lock.beginRead(1);
  EXPECT_FALSE(r.lock.headerKnown()) << "another program may have changed it between the holds";
  r.lock.endRead();
}

TEST(IndexLock, AFailedTakeLeavesNothingHeld) {
  Recorded r;
  r.refuse = true;
  EXPECT_THROW(r.lock.beginRead(1), LockedError);
  EXPECT_EQ(r.lock.state(), State::kFree);
  EXPECT_THROW(r.lock.beginUpdate(1), LockedError);
  EXPECT_EQ(r.lock.state(), State::kFree);
  // A scan whose lock is given up for writers and cannot be had again.
  r.refuse = false;
  r.lock.beginScan();
  r.lock.beginRead(1);
  r.lock.endRead();
  r.refuse = true;
  // With the read above, these kScanReads - 1 rounds stop one short of the renewal. They pass
  // although takes are now refused, because reads on the kept lock take nothing.
  for (int i = 1; i < IndexLock::kScanReads; ++i) {
    r.lock.beginRead(1);
    r.lock.endRead();
  }
  // This is read number kScanReads on the kept lock: it lets go first, then its new take is
  // refused, so the state falls to kFree and not back to kKept.
  EXPECT_THROW(r.lock.beginRead(1), LockedError);
  EXPECT_EQ(r.lock.state(), State::kFree);
  // The failure ends the hold but not the scan.
  EXPECT_TRUE(r.lock.scanning());
}

TEST(IndexLock, AReplacedFileIsOpenedAnewAndTheLockTakenOnIt) {
  Recorded r;
  r.replacedTimes = 1;
  r.lock.beginRead(1);
  // No "let go" is expected between the take on the replaced file and the opening anew. The second
  // take finds replacedTimes at 0 and stands.
  EXPECT_EQ(r.take(), (Calls{"take shared", "opened anew", "take shared"}));
  EXPECT_EQ(r.lock.state(), State::kRead);
  r.lock.endRead();
  // A file that keeps being replaced: after three times the fourth take stands.
  r.take();
  // More than the lock will follow: three reopenings leave 7 of the 10. Asking once more after the
  // fourth take would log another "opened anew", so the list below also proves that the question
  // is not repeated.
  r.replacedTimes = 10;
  r.lock.beginUpdate(1);
  EXPECT_EQ(r.take(), (Calls{"take exclusive", "opened anew", "take exclusive", "opened anew", "take exclusive",
                             "opened anew", "take exclusive"}));
  r.lock.endUpdate();
}

}  // namespace
}  // namespace kuvo::table::ntx
