/*
 * Passes file system calls on to another environment, after giving a test the chance to make them
 * fail. The overrides that can fail first ask fails, which counts the call, consults the hook and
 * the plan, and sets errno; on failure the inner environment is not called and the caller gets
 * that method's failure value. The counters, the plan and the hook are shared by all these
 * methods, so calls that use the same Op advance the same count.
 */
#include "support/test_environment.h"

#include <cerrno>

namespace kuvo::testing {

// The plan stores an absolute count. After 5 reads, failNth(kRead, 2) sets 7, and so the second
// read from now fails. A new plan replaces the one before it.
void TestEnvironment::failNth(std::optional<Op> kind, int n, bool fromThenOn) {
  const int sofar = kind ? calls(*kind) : anyCalls_;
  plan_ = Plan{kind, sofar + n, fromThenOn};
}

// The counters keep their values, so calls still reports the total since construction.
void TestEnvironment::heal() {
  plan_.reset();
  hook_ = nullptr;
}

bool TestEnvironment::fails(Op kind) {
  // Both counters move before the hook runs, so a hook that asks calls(kind) finds the current
  // call included. Failed calls count too.
  const int count = ++calls_[static_cast<std::size_t>(kind)];
  const int any = ++anyCalls_;
  bool fail = hook_ && hook_(kind);
  // A plan for one kind is measured against that kind's count, a plan without a kind against the
  // count of all kinds.
  if (plan_ && (!plan_->kind || *plan_->kind == kind)) {
    const int n = plan_->kind ? count : any;
    fail = fail || (plan_->fromThenOn ? n >= plan_->at : n == plan_->at);
  }
  // Set last, so that nothing the hook does can leave another errno behind.
  if (fail) errno = EIO;
  return fail;
}

int TestEnvironment::open(const std::string& path, OpenMode mode, unsigned createMode) {
  return fails(Op::kOpen) ? -1 : inner_.open(path, mode, createMode);
}

long TestEnvironment::readAt(int fd, void* buf, std::size_t len, std::uint64_t offset) {
  return fails(Op::kRead) ? -1 : inner_.readAt(fd, buf, len, offset);
}

long TestEnvironment::writeAt(int fd, const void* buf, std::size_t len, std::uint64_t offset) {
  return fails(Op::kWrite) ? -1 : inner_.writeAt(fd, buf, len, offset);
}

long TestEnvironment::readNext(int fd, void* buf, std::size_t len) {
  return fails(Op::kRead) ? -1 : inner_.readNext(fd, buf, len);
}

long TestEnvironment::writeNext(int fd, const void* buf, std::size_t len) {
  return fails(Op::kWrite) ? -1 : inner_.writeNext(fd, buf, len);
}

bool TestEnvironment::setOwner(int fd, std::uint32_t owner, std::uint32_t group) {
  return !fails(Op::kOwner) && inner_.setOwner(fd, owner, group);
}

bool TestEnvironment::setMode(int fd, unsigned mode) { return !fails(Op::kOwner) && inner_.setMode(fd, mode); }

long TestEnvironment::copyRange(int from, std::uint64_t fromOffset, int to, std::uint64_t toOffset, std::size_t len) {
  return fails(Op::kCopy) ? -1 : inner_.copyRange(from, fromOffset, to, toOffset, len);
}

// fails is asked first, so a skipped flush is still counted and can still be made to fail.
bool TestEnvironment::sync(int fd) { return !fails(Op::kSync) && (skipFlushes_ || inner_.sync(fd)); }

std::optional<system::FileInfo> TestEnvironment::info(int fd) {
  if (fails(Op::kInfo)) return std::nullopt;
  return inner_.info(fd);
}

std::optional<system::FileInfo> TestEnvironment::infoAt(const std::string& path, bool followLink) {
  if (fails(Op::kInfo)) return std::nullopt;
  return inner_.infoAt(path, followLink);
}

std::vector<std::string> TestEnvironment::listFolder(const std::string& folder) {
  // A failed listing looks the same as an empty folder, apart from errno.
  if (fails(Op::kList)) return {};
  return inner_.listFolder(folder);
}

system::Environment::LockResult TestEnvironment::tryLock(int fd, std::uint64_t start, std::uint64_t len,
                                                          LockKind kind) {
  // A refused lock reads as another program holding it.
  return fails(Op::kLock) ? LockResult::kBusy : inner_.tryLock(fd, start, len, kind);
}

bool TestEnvironment::rename(const std::string& from, const std::string& to) {
  return !fails(Op::kRename) && inner_.rename(from, to);
}

bool TestEnvironment::link(const std::string& existing, const std::string& newName) {
  return !fails(Op::kLink) && inner_.link(existing, newName);
}

void TestEnvironment::remove(const std::string& path) {
  // There is no result to return: on failure the file simply stays and only errno tells.
  if (!fails(Op::kRemove)) inner_.remove(path);
}

bool TestEnvironment::truncate(int fd, std::uint64_t size) {
  return !fails(Op::kTruncate) && inner_.truncate(fd, size);
}

int TestEnvironment::createUnnamed(const std::string& folder, unsigned mode) {
  // The refusal comes before fails, so it isn't counted and doesn't use up a planned kTemporary
  // failure.
  if (refuseUnnamed_) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return fails(Op::kTemporary) ? -1 : inner_.createUnnamed(folder, mode);
}

bool TestEnvironment::linkUnnamed(int fd, const std::string& path) {
  return !fails(Op::kLink) && inner_.linkUnnamed(fd, path);
}

int TestEnvironment::createTemporary(std::string& pattern, unsigned mode) {
  return fails(Op::kTemporary) ? -1 : inner_.createTemporary(pattern, mode);
}

bool TestEnvironment::syncFolder(const std::string& folder) {
  return !fails(Op::kFolderSync) && (skipFlushes_ || inner_.syncFolder(folder));
}

std::unique_ptr<system::MappedArea> TestEnvironment::mapForReading(int fd, std::uint64_t offset, std::size_t length) {
  if (fails(Op::kMap)) return nullptr;
  return inner_.mapForReading(fd, offset, length);
}

void TestEnvironment::FakeClock::sleep(double seconds) {
  // The action runs before the time moves on, so it sees the clock as it was when the wait began.
  // It runs for a sleep of zero too, which leaves the time unchanged.
  if (onSleep) onSleep();
  if (seconds > 0) now += seconds;
}

}  // namespace kuvo::testing
