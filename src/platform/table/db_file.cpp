/*
 * Wraps one descriptor of a table file and turns failed system calls into typed exceptions
 * carrying the path and the system's reason. Reads and writes take explicit offsets and loop until
 * the full length is done, so the descriptor's position plays no part. Opening, reading, writing,
 * syncing and taking a lock first ask a process-wide fault hook, which lets a test make them fail
 * as if the disk had. The object owns the descriptor: moving hands it over and destruction closes
 * it.
 */
#include "platform/table/db_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include "platform/table/errors.h"

namespace kuvo::table {
namespace {

FaultHook& hook() {
  static FaultHook h;
  return h;
}

// Reads errno, so it must run before another system call can change it.
std::string describe(const std::string& path, const char* action) {
  return path + ": cannot " + action + " (" + std::strerror(errno) + ")";
}

}  // namespace

void setFaultHook(FaultHook h) { hook() = std::move(h); }

// Sets errno to EIO, so a message built by `describe` reads like a real input/output error. An
// empty hook injects nothing.
bool injectFault(FileOp op) {
  if (hook() && hook()(op)) {
    errno = EIO;
    return true;
  }
  return false;
}

bool isDirectory(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

DbFile::DbFile(const std::string& path, Mode mode, mode_t createMode) : path_(path) {
  if (injectFault(FileOp::kOpen)) throw IoError(describe(path, "open the file"));
  // Checked first because a directory can be opened read-only without an error and would only fail
  // later, on reading.
  if (isDirectory(path)) throw NotATable(path + ": is a directory, not a file");
  if (mode == Mode::kCreateExclusive) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, createMode);
    if (fd_ < 0) throw IoError(describe(path, "create the file"));
    return;
  }
  if (mode == Mode::kReadWrite) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    // When writing is not permitted, the open falls through to the read-only branch, and readOnly_
    // tells the caller which one it got. Other errors, such as a missing file, are not tried
    // again.
    if (fd_ < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) mode = Mode::kReadOnly;
  }
  if (mode == Mode::kReadOnly) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    readOnly_ = true;
  }
  if (fd_ < 0) {
    if (errno == ENOENT || errno == ENOTDIR) throw FileNotFound(path + ": no such file");
    throw IoError(describe(path, "open the file"));
  }
}

// Takes over `fd`, which the returned object will close; the path serves for messages.
DbFile DbFile::adopt(std::string path, int fd) {
  DbFile f;
  f.path_ = std::move(path);
  f.fd_ = fd;
  return f;
}

DbFile::~DbFile() { close(); }

DbFile::DbFile(DbFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), readOnly_(other.readOnly_) {}

DbFile& DbFile::operator=(DbFile&& other) noexcept {
  if (this != &other) {
    close();
    path_ = std::move(other.path_);
    // Leaving -1 behind keeps the moved-from object from closing a descriptor it no longer owns.
    fd_ = std::exchange(other.fd_, -1);
    readOnly_ = other.readOnly_;
  }
  return *this;
}

void DbFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::uint64_t DbFile::size() const {
  struct stat st{};
  if (::fstat(fd_, &st) != 0) throw IoError(describe(path_, "read the file size"));
  return static_cast<std::uint64_t>(st.st_size);
}

// Returns less than `len` only when the file ends first; an error throws. readExact turns that
// short count into TruncatedFile.
std::size_t DbFile::readAt(std::uint64_t offset, void* buf, std::size_t len) const {
  if (injectFault(FileOp::kRead)) throw IoError(describe(path_, "read"));
  std::size_t done = 0;
  auto* p = static_cast<char*>(buf);
  while (done < len) {
    ssize_t n = ::pread(fd_, p + done, len - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw IoError(describe(path_, "read"));
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void DbFile::readExact(std::uint64_t offset, void* buf, std::size_t len, const char* what) const {
  if (readAt(offset, buf, len) != len)
    throw TruncatedFile(path_ + ": the file ends inside " + what + " (truncated file)");
}

// Returns only when every byte is written. If a later round fails, the bytes of earlier rounds are
// already in the file.
void DbFile::writeAt(std::uint64_t offset, const void* buf, std::size_t len) {
  if (readOnly_) throw StoreRefused(path_ + ": the file is open read-only");
  if (injectFault(FileOp::kWrite)) throw IoError(describe(path_, "write"));
  std::size_t done = 0;
  const auto* p = static_cast<const char*>(buf);
  while (done < len) {
    ssize_t n = ::pwrite(fd_, p + done, len - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw IoError(describe(path_, "write"));
    }
    done += static_cast<std::size_t>(n);
  }
}

void DbFile::copyRangeTo(DbFile& out, std::uint64_t from, std::uint64_t to, std::uint64_t len) const {
  if (out.readOnly_) throw StoreRefused(out.path_ + ": the file is open read-only");
  if (injectFault(FileOp::kRead)) throw IoError(describe(path_, "read"));
  if (injectFault(FileOp::kWrite)) throw IoError(describe(out.path_, "write"));
  auto in = static_cast<off_t>(from);
  auto at = static_cast<off_t>(to);
  std::uint64_t left = len;
  while (left > 0) {
    // The kernel advances `in` and `at` itself. Each call is limited to 1 GiB, so a larger copy
    // takes several rounds.
    ssize_t n = ::copy_file_range(fd_, &in, out.fd_, &at, static_cast<std::size_t>(std::min<std::uint64_t>(left, 1u << 30)), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // not supported here, or the source ended: finish by hand
    left -= static_cast<std::uint64_t>(n);
  }
  std::string buf;
  while (left > 0) {
    buf.resize(static_cast<std::size_t>(std::min<std::uint64_t>(left, 4u << 20)));
    // Goes on where the kernel stopped: with 10 MiB asked and 6 MiB copied, `left` is 4 MiB and
    // `done` is 6 MiB, which is added to both offsets.
    std::uint64_t done = len - left;
    readExact(from + done, buf.data(), buf.size(), "the data being copied");
    out.writeAt(to + done, buf.data(), buf.size());
    left -= buf.size();
  }
}

void DbFile::sync() {
  if (injectFault(FileOp::kSync) || ::fsync(fd_) != 0) throw IoError(describe(path_, "flush to disk"));
}

bool DbFile::lock(std::uint64_t start, std::uint64_t len, double timeoutSeconds) {
  // A write lock needs a descriptor open for writing, so a read-only file takes a shared lock
  // instead. That one keeps writers out but not other shared holders.
  return takeLock(start, len, timeoutSeconds, readOnly_ ? F_RDLCK : F_WRLCK);
}

bool DbFile::lockShared(std::uint64_t start, std::uint64_t len, double timeoutSeconds) {
  return takeLock(start, len, timeoutSeconds, F_RDLCK);
}

// Tries at once, then every 5 ms until the deadline. A timeout of 0 therefore means a single
// attempt, apart from interrupted calls. False means the range stayed busy or a fault was
// injected; other errors throw.
bool DbFile::takeLock(std::uint64_t start, std::uint64_t len, double timeoutSeconds, short type) {
  if (injectFault(FileOp::kLock)) return false;
  struct flock fl{};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  fl.l_len = static_cast<off_t>(len);
  // The steady clock keeps the wait right when the system time is changed.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  for (;;) {
    if (::fcntl(fd_, F_OFD_SETLK, &fl) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EACCES && errno != EAGAIN) throw IoError(describe(path_, "lock"));
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void DbFile::unlock(std::uint64_t start, std::uint64_t len) {
  struct flock fl{};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  fl.l_len = static_cast<off_t>(len);
  while (::fcntl(fd_, F_OFD_SETLK, &fl) != 0 && errno == EINTR) {
  }
}

bool DbFile::lockedByOther(std::uint64_t start, std::uint64_t len) const {
  struct flock fl{};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  fl.l_len = static_cast<off_t>(len);
  // A failed query also answers false, so false does not prove that the range is free.
  if (::fcntl(fd_, F_OFD_GETLK, &fl) != 0 || fl.l_type == F_UNLCK) return false;
  auto lockEnd = static_cast<std::uint64_t>(fl.l_start) + static_cast<std::uint64_t>(fl.l_len);
  // A lock over only part of the range does not count: for start 0 and len 8, a lock on bytes 0 to
  // 3 gives false.
  return static_cast<std::uint64_t>(fl.l_start) <= start && (fl.l_len == 0 || lockEnd >= start + len);
}

}  // namespace kuvo::table
