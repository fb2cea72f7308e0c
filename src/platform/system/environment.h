// Everything the table engine asks of the operating system: files and
// positioned I/O, byte-range locks, names (rename, link, temporary files),
// folder sync, read-only mappings, the clock.
//
// The engine reaches the system only through this interface, so that tests
// can fail any call, or stand in a clock that sleeps without waiting. The
// calls report failure as the system does (false or -1, with errno set);
// the engine turns that into its typed errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/system/clock.h"

namespace kuvo::system {

// The facts of a file the engine uses: identity, size, change time, owner
// and mode.
struct FileInfo {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modifiedSeconds = 0;
  std::int64_t modifiedNanoseconds = 0;
  std::int64_t statusChangedSeconds = 0;  // the last change of contents, names or owner
  unsigned mode = 0;  // permission bits
  std::uint32_t owner = 0, group = 0;  // user and group ids
  bool isDirectory = false;
  bool isRegular = true;  // a plain file (not a FIFO, device or socket)
  bool isLink = false;    // a symbolic link (only when not followed)

  bool sameFileAs(const FileInfo& other) const { return device == other.device && inode == other.inode; }
};

// A read-only shared mapping of part of a file. Another program may shrink
// the file under it; `gather` then reports failure instead of crashing.
class MappedArea {
 public:
  virtual ~MappedArea() = default;
  // Copies the records recnos[k] (numbered from 1; record 1 starts at
  // `firstRecord` bytes into the area) to to + k * recordLength, k < n.
  // `ahead` more numbers past the n may be read from `recnos` to prefetch.
  // False when the mapping could not be read (the file shrank).
  virtual bool gather(char* to, std::size_t firstRecord, std::size_t recordLength, const std::uint32_t* recnos,
                      std::size_t n, std::size_t ahead) = 0;
};

// Holds back the termination signals while it lives; see holdTermination.
class SignalHold {
 public:
  virtual ~SignalHold() = default;
};

class Environment {
 public:
  // kCreateExclusive makes a new file and never follows a link. The
  // "OwnName" modes refuse a symbolic link at the name and never wait on a
  // FIFO (the caller checks what it opened). kWriteExisting opens a file
  // that exists (a device, a FIFO, a terminal) for writing, as it is.
  enum class OpenMode { kReadWrite, kReadOnly, kCreateExclusive, kReadWriteOwnName, kReadOnlyOwnName, kWriteExisting };
  enum class LockKind { kShared, kExclusive };
  enum class LockResult { kTaken, kBusy, kFailed };

  virtual ~Environment() = default;

  // ---- files: descriptors as the system gives them
  virtual int open(const std::string& path, OpenMode mode, unsigned createMode) = 0;
  virtual void close(int fd) = 0;
  // One positioned read or write; may be short; -1 on failure.
  virtual long readAt(int fd, void* buf, std::size_t len, std::uint64_t offset) = 0;
  virtual long writeAt(int fd, const void* buf, std::size_t len, std::uint64_t offset) = 0;
  // One read or write at the descriptor's own position (standard input and
  // output, pipes, terminals, devices); may be short; -1 on failure.
  virtual long readNext(int fd, void* buf, std::size_t len) = 0;
  virtual long writeNext(int fd, const void* buf, std::size_t len) = 0;
  // Copies inside the kernel where it can; 0 when it cannot (the caller
  // then copies through a buffer), -1 on failure.
  virtual long copyRange(int from, std::uint64_t fromOffset, int to, std::uint64_t toOffset, std::size_t len) = 0;
  virtual bool sync(int fd) = 0;
  // Cuts the file back (or extends it with zeros) to `size` bytes.
  virtual bool truncate(int fd, std::uint64_t size) = 0;
  virtual std::optional<FileInfo> info(int fd) = 0;
  // Gives the open file an owner and group (user and group ids), and
  // permission bits; false (errno EPERM) where this user may not.
  virtual bool setOwner(int fd, std::uint32_t owner, std::uint32_t group) = 0;
  virtual bool setMode(int fd, unsigned mode) = 0;
  // `followLink` false: the facts of a symbolic link itself.
  virtual std::optional<FileInfo> infoAt(const std::string& path, bool followLink = true) = 0;
  virtual std::vector<std::string> listFolder(const std::string& folder) = 0;

  // ---- byte-range locks of one descriptor (open-file-description locks:
  // they conflict with other programs' record locks and belong to `fd`)
  virtual LockResult tryLock(int fd, std::uint64_t start, std::uint64_t len, LockKind kind) = 0;
  virtual void unlock(int fd, std::uint64_t start, std::uint64_t len) = 0;
  // True when another holder locks all of [start, start+len).
  virtual bool lockedByOther(int fd, std::uint64_t start, std::uint64_t len) = 0;

  // ---- other opens of a file: programs that lock nothing while they
  // have a table open (and a file server's open for a program on another
  // machine) are seen only here.
  enum class OtherOpens { kNone, kSome, kUnknown };
  // Whether the file of `fd` is open anywhere else, by any process (this
  // one's other descriptors count too). kUnknown when the system cannot
  // tell (a network file system, a file of another owner).
  virtual OtherOpens otherOpens(int fd) = 0;

  // ---- names
  virtual bool rename(const std::string& from, const std::string& to) = 0;
  virtual bool link(const std::string& existing, const std::string& newName) = 0;
  virtual void remove(const std::string& path) = 0;
  // Creates a new file from `pattern` (ending in XXXXXX, replaced by the
  // name given) with `mode`; -1 on failure. The file is removed if the
  // process is terminated before it is renamed or removed.
  virtual int createTemporary(std::string& pattern, unsigned mode) = 0;
  // Adds an existing file to those removed on termination.
  virtual void markTemporary(const std::string& path) = 0;
  // A new file in `folder` that has no name: it vanishes with its process,
  // however that ends, unless linkUnnamed gives it one. -1 when the system
  // cannot make one there (errno EOPNOTSUPP, EISDIR or EINVAL: make a named
  // temporary file instead) or fails.
  virtual int createUnnamed(const std::string& folder, unsigned mode) = 0;
  // Gives the unnamed file `fd` the name `path`, which must not exist.
  virtual bool linkUnnamed(int fd, const std::string& path) = 0;
  virtual bool syncFolder(const std::string& folder) = 0;

  // ---- mapping: nullptr when the area cannot be mapped
  virtual std::unique_ptr<MappedArea> mapForReading(int fd, std::uint64_t offset, std::size_t length) = 0;

  // ---- signals: a change spanning two files is never cut by termination
  virtual std::unique_ptr<SignalHold> holdTermination() = 0;

  // ---- time: lock waits, and the date written into headers
  virtual Clock& clock() = 0;
  virtual int processId() = 0;
  // Whether a process with this id runs on this machine (false only when
  // the system says there is none).
  virtual bool processAlive(int pid) = 0;
};

// The operating system itself.
Environment& systemEnvironment();

}  // namespace kuvo::system
