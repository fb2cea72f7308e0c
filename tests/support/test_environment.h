// The engine's environment for tests: every call goes to the real system,
// except that any call can be made to fail (the N-th of a kind, once or
// from then on, or whenever a hook says so), and time is a fake clock that
// sleeps without waiting (lock waits of seconds pass at once).
#pragma once

#include <array>
#include <functional>
#include <optional>

#include "platform/system/environment.h"

namespace kuvo::testing {

class TestEnvironment final : public system::Environment {
 public:
  enum class Op {
    kOpen, kRead, kWrite, kCopy, kSync, kInfo, kList, kLock, kRename, kLink, kRemove, kTemporary, kFolderSync, kMap,
    kTruncate, kOwner, kCount
  };

  explicit TestEnvironment(system::Environment& inner = system::systemEnvironment()) : inner_(inner) {}
  // Time told by `clock` instead of the fake one (a console's manual
  // clock, so that key waits and lock waits pass on one clock); onSleep,
  // slept, advance and setToday then do nothing.
  explicit TestEnvironment(system::Clock& clock, system::Environment& inner = system::systemEnvironment())
      : inner_(inner), shared_(&clock) {}

  // Fails the n-th call (1 = the next) of `kind`, or of any kind when
  // `kind` is empty; with `fromThenOn`, that call and every later one.
  void failNth(std::optional<Op> kind, int n, bool fromThenOn = false);
  // Called before every call with its kind; returning true fails it.
  void beforeEach(std::function<bool(Op)> hook) { hook_ = std::move(hook); }
  // No more failures, no hook.
  void heal();
  int calls(Op kind) const { return calls_[static_cast<std::size_t>(kind)]; }

  // The fake clock: `sleep` moves it on at once.
  // Called at every sleep (a lock wait's pause): where a test lets "another
  // program" act while this one waits.
  void onSleep(std::function<void()> action) { clock_.onSleep = std::move(action); }
  double slept() const { return clock_.now - kStart; }
  void advance(double seconds) { clock_.now += seconds; }
  void setToday(system::CivilDate date) { clock_.date = date; }
  // Flushes to disk succeed without flushing: for tests that need no
  // durability and many files.
  void skipFlushes() { skipFlushes_ = true; }
  // Unnamed files are not to be had (as on a file system without them):
  // temporary files get names.
  void refuseUnnamedFiles() { refuseUnnamed_ = true; }

  int open(const std::string& path, OpenMode mode, unsigned createMode) override;
  void close(int fd) override { inner_.close(fd); }
  long readAt(int fd, void* buf, std::size_t len, std::uint64_t offset) override;
  long writeAt(int fd, const void* buf, std::size_t len, std::uint64_t offset) override;
  long readNext(int fd, void* buf, std::size_t len) override;
  long writeNext(int fd, const void* buf, std::size_t len) override;
  bool setOwner(int fd, std::uint32_t owner, std::uint32_t group) override;
  bool setMode(int fd, unsigned mode) override;
  long copyRange(int from, std::uint64_t fromOffset, int to, std::uint64_t toOffset, std::size_t len) override;
  bool sync(int fd) override;
  bool truncate(int fd, std::uint64_t size) override;
  std::optional<system::FileInfo> info(int fd) override;
  std::optional<system::FileInfo> infoAt(const std::string& path, bool followLink) override;
  std::vector<std::string> listFolder(const std::string& folder) override;
  LockResult tryLock(int fd, std::uint64_t start, std::uint64_t len, LockKind kind) override;
  void unlock(int fd, std::uint64_t start, std::uint64_t len) override { inner_.unlock(fd, start, len); }
  OtherOpens otherOpens(int fd) override { return inner_.otherOpens(fd); }
  bool lockedByOther(int fd, std::uint64_t start, std::uint64_t len) override {
    return inner_.lockedByOther(fd, start, len);
  }
  bool rename(const std::string& from, const std::string& to) override;
  bool link(const std::string& existing, const std::string& newName) override;
  void remove(const std::string& path) override;
  int createTemporary(std::string& pattern, unsigned mode) override;
  void markTemporary(const std::string& path) override { inner_.markTemporary(path); }
  int createUnnamed(const std::string& folder, unsigned mode) override;
  bool linkUnnamed(int fd, const std::string& path) override;
  bool syncFolder(const std::string& folder) override;
  std::unique_ptr<system::MappedArea> mapForReading(int fd, std::uint64_t offset, std::size_t length) override;
  std::unique_ptr<system::SignalHold> holdTermination() override { return inner_.holdTermination(); }
  system::Clock& clock() override { return shared_ ? *shared_ : clock_; }
  int processId() override { return inner_.processId(); }
  bool processAlive(int pid) override { return inner_.processAlive(pid); }

 private:
  static constexpr double kStart = 1000.0;
  // Counts the call; true (errno set to EIO) when it is to fail.
  bool fails(Op kind);

  system::Environment& inner_;
  std::array<int, static_cast<std::size_t>(Op::kCount)> calls_{};
  int anyCalls_ = 0;
  struct Plan {
    std::optional<Op> kind;
    int at;  // the count of that kind (or of any) that fails
    bool fromThenOn;
  };
  std::optional<Plan> plan_;
  std::function<bool(Op)> hook_;
  // A clock that sleeps without waiting; the real date unless set.
  struct FakeClock final : system::Clock {
    explicit FakeClock(system::Clock& host) : real(host) {}
    double secondsSinceMidnight() override { return real.secondsSinceMidnight(); }
    double monotonic() override { return now; }
    system::CivilDate today() override { return date ? *date : real.today(); }
    void sleep(double seconds) override;
    system::Clock& real;
    double now = kStart;
    std::optional<system::CivilDate> date;
    std::function<void()> onSleep;
  };
  FakeClock clock_{inner_.clock()};
  system::Clock* shared_ = nullptr;
  bool skipFlushes_ = false;
  bool refuseUnnamed_ = false;
};

}  // namespace kuvo::testing
