// One open file of the engine (table, memo or index): whole reads and
// writes at an offset, byte-range locks with a wait, and the file's facts.
// Every system call goes through the environment the file was opened in.
//
// Locks are open-file-description locks: they conflict with classic POSIX
// record locks of other programs, are not dropped when some other
// descriptor of the same file closes, and belong to this one descriptor.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/system/environment.h"

namespace kuvo::table {

using system::Environment;
using system::FileInfo;

class DbFile {
 public:
  enum class Mode { kReadWrite, kReadOnly, kCreateExclusive };

  DbFile() = default;
  // Throws FileNotFound, NotATable, IoError. kReadWrite falls back to
  // read-only when the file may only be read; `readOnly()` tells.
  DbFile(Environment& env, const std::string& path, Mode mode, unsigned createMode = 0644);
  // Creates a temporary file in `folder` with `mode`: without a name where
  // the system allows (it vanishes with the process, however that ends),
  // else named ".kuvo2-<pid>-<kind>-XXXXXX" and removed if the process is
  // terminated before it is renamed. Its byte 0 stays locked while it is
  // open, which tells other runs it is not stale (stale ones in the folder
  // are removed first). Messages name it `shownAs` (what it will become).
  static DbFile createTemporary(Environment& env, const std::string& folder, const std::string& kind, unsigned mode,
                                std::string shownAs);
  // The temporary file's name in its folder; empty when it has none.
  const std::string& temporaryName() const { return temporaryName_; }
  // Gives an unnamed temporary file a name beside it that shows it is ours
  // (and registers it for removal on termination); returns that name.
  std::string nameTemporary(const std::string& kind);
  ~DbFile();
  DbFile(DbFile&& other) noexcept;
  DbFile& operator=(DbFile&& other) noexcept;
  DbFile(const DbFile&) = delete;
  DbFile& operator=(const DbFile&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  bool readOnly() const { return readOnly_; }
  const std::string& path() const { return path_; }
  Environment& environment() const { return *env_; }

  std::uint64_t size() const;
  FileInfo info() const;  // throws IoError
  std::optional<FileInfo> tryInfo() const { return isOpen() ? env_->info(fd_) : std::nullopt; }
  // Gives the file the owner, group and permission bits of `of`; false
  // (errno set) where this user may not.
  bool takeOwnerAndMode(const FileInfo& of);
  // Reads up to `len` bytes at `offset`; returns how many (short at EOF).
  std::size_t readAt(std::uint64_t offset, void* buf, std::size_t len) const;
  // Reads exactly `len` bytes or throws TruncatedFile.
  void readExact(std::uint64_t offset, void* buf, std::size_t len, const char* what) const;
  void writeAt(std::uint64_t offset, const void* buf, std::size_t len);
  // Copies `len` bytes from this file at `from` into `out` at `to`, in the
  // kernel where it can, else through a buffer.
  void copyRangeTo(DbFile& out, std::uint64_t from, std::uint64_t to, std::uint64_t len) const;
  void sync();
  // Cuts the file back to `size` bytes (undoing a write past its end).
  // Throws IoError.
  void truncate(std::uint64_t size);
  // A read-only mapping of [offset, offset+length), or nullptr.
  std::unique_ptr<system::MappedArea> mapForReading(std::uint64_t offset, std::size_t length) const;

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
  // Whether any other descriptor anywhere has this file open (see
  // Environment::otherOpens); this file must be this process's only one.
  Environment::OtherOpens otherOpens() const { return env_->otherOpens(fd_); }

  void close();

 private:
  bool takeLock(std::uint64_t start, std::uint64_t len, double timeoutSeconds, Environment::LockKind kind);

  Environment* env_ = nullptr;
  std::string path_;
  std::string temporaryName_;  // a named temporary file's real name
  std::string temporaryFolder_;
  int fd_ = -1;
  bool readOnly_ = false;
};

// Holds a byte range of a file locked for the lifetime of the guard.
class RangeLock {
 public:
  RangeLock(DbFile& file, std::uint64_t start, std::uint64_t len) : file_(file), start_(start), len_(len) {}
  ~RangeLock() { file_.unlock(start_, len_); }
  RangeLock(const RangeLock&) = delete;
  RangeLock& operator=(const RangeLock&) = delete;

 private:
  DbFile& file_;
  std::uint64_t start_, len_;
};

}  // namespace kuvo::table
