// One open file of the engine (table, memo or index): whole reads and
// writes at an offset (retried on EINTR), byte-range locks, and a fault
// hook that tests use to fail the N-th operation.
//
// Locks are open-file-description locks: they conflict with classic POSIX
// record locks of other programs, are not dropped when some other
// descriptor of the same file closes, and belong to this one descriptor.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

namespace kuvo::table {

enum class FileOp { kOpen, kRead, kWrite, kLock, kRename, kSync };

// When set, called before every operation; returning true makes that
// operation fail as if the system had refused it.
using FaultHook = std::function<bool(FileOp)>;
void setFaultHook(FaultHook hook);
bool injectFault(FileOp op);

class DbFile {
 public:
  enum class Mode { kReadWrite, kReadOnly, kCreateExclusive };

  DbFile() = default;
  // Throws FileNotFound, IoError. kReadWrite falls back to read-only when
  // the file may only be read; `readOnly()` tells.
  DbFile(const std::string& path, Mode mode, mode_t createMode = 0644);
  // Takes over an open descriptor (a freshly created temporary file).
  static DbFile adopt(std::string path, int fd);
  ~DbFile();
  DbFile(DbFile&& other) noexcept;
  DbFile& operator=(DbFile&& other) noexcept;
  DbFile(const DbFile&) = delete;
  DbFile& operator=(const DbFile&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  bool readOnly() const { return readOnly_; }
  const std::string& path() const { return path_; }
  int fd() const { return fd_; }

  std::uint64_t size() const;
  // Reads up to `len` bytes at `offset`; returns how many (short at EOF).
  std::size_t readAt(std::uint64_t offset, void* buf, std::size_t len) const;
  // Reads exactly `len` bytes or throws TruncatedFile.
  void readExact(std::uint64_t offset, void* buf, std::size_t len, const char* what) const;
  void writeAt(std::uint64_t offset, const void* buf, std::size_t len);
  // Copies `len` bytes from this file at `from` into `out` at `to`, in the
  // kernel where it can, else through a buffer.
  void copyRangeTo(DbFile& out, std::uint64_t from, std::uint64_t to, std::uint64_t len) const;
  void sync();

  // Exclusive lock of [start, start+len); tries until `timeoutSeconds`
  // passes. Returns false when another program holds a conflicting lock.
  bool lock(std::uint64_t start, std::uint64_t len, double timeoutSeconds = 0.0);
  // Shared lock: excludes exclusive holders only (readers among themselves
  // do not wait). Taking either kind over a range this descriptor already
  // holds converts the lock.
  bool lockShared(std::uint64_t start, std::uint64_t len, double timeoutSeconds = 0.0);
  void unlock(std::uint64_t start, std::uint64_t len);
  // True when another program holds a lock over all of [start, start+len).
  bool lockedByOther(std::uint64_t start, std::uint64_t len) const;

  void close();

 private:
  bool takeLock(std::uint64_t start, std::uint64_t len, double timeoutSeconds, short type);

  std::string path_;
  int fd_ = -1;
  bool readOnly_ = false;
};

// Whether a path names an existing directory.
bool isDirectory(const std::string& path);

}  // namespace kuvo::table
