// The engine's environment on a POSIX system (Linux: open-file-description
// locks and copy_file_range).
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <csignal>
#include <ctime>
#include <thread>

#include "platform/system/environment.h"
#include "platform/system/record_gather.h"
#include "platform/system/temporary_files.h"
#include "platform/system/termination_signals.h"

namespace kuvo::system {
namespace {

// Descriptor and path lookups both go through this conversion, so their results can be compared
// with each other. The mask keeps the permission, set-id and sticky bits and drops the file type,
// which goes into the three flags: st_mode 0100644 becomes mode 0644 with isRegular true.
FileInfo infoOf(const struct stat& st) {
  FileInfo i;
  i.device = static_cast<std::uint64_t>(st.st_dev);
  i.inode = static_cast<std::uint64_t>(st.st_ino);
  i.size = static_cast<std::uint64_t>(st.st_size);
  i.modifiedSeconds = st.st_mtim.tv_sec;
  i.modifiedNanoseconds = st.st_mtim.tv_nsec;
  i.statusChangedSeconds = st.st_ctim.tv_sec;
  i.mode = st.st_mode & 07777;
  i.owner = static_cast<std::uint32_t>(st.st_uid);
  i.group = static_cast<std::uint32_t>(st.st_gid);
  i.isDirectory = S_ISDIR(st.st_mode);
  i.isRegular = S_ISREG(st.st_mode);
  i.isLink = S_ISLNK(st.st_mode);
  return i;
}

// Zeroing the structure matters: the open-file-description lock commands refuse a request whose
// l_pid is not 0. A `len` of 0 means up to the end of the file, however far it grows.
struct flock lockRange(short type, std::uint64_t start, std::uint64_t len) {
  struct flock fl{};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  fl.l_len = static_cast<off_t>(len);
  return fl;
}

// Owns the address range and unmaps it when destroyed. The mapping does not depend on the
// descriptor it was made from, which may be closed earlier.
class PosixMapping final : public MappedArea {
 public:
  PosixMapping(void* at, std::size_t length) : at_(at), length_(length) {}
  ~PosixMapping() override { ::munmap(at_, length_); }
  bool gather(char* to, std::size_t firstRecord, std::size_t recordLength, const std::uint32_t* recnos,
              std::size_t n, std::size_t ahead) override {
    // `firstRecord` is a byte offset from the start of the mapping, not a record number; the
    // numbers in `recnos` count from 1 at that place.
    return gatherRecords(to, static_cast<const char*>(at_) + firstRecord, recordLength, recnos, n, ahead);
  }

 private:
  void* at_;
  std::size_t length_;
};

// The termination signals wait while the hold lives; one that came
// meanwhile acts when it ends.
class PosixSignalHold final : public SignalHold {
 public:
  PosixSignalHold() {
    sigset_t held;
    sigemptyset(&held);
    for (int sig : kTerminationSignals) sigaddset(&held, sig);
    // This blocks the signals for the calling thread only, so a hold must end on the thread that
    // began it. The whole earlier mask is saved, so an inner hold that ends first leaves the
    // signals blocked for the outer one.
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~PosixSignalHold() override { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_;
};

class PosixEnvironment final : public Environment {
 public:
  int open(const std::string& path, OpenMode mode, unsigned createMode) override {
    switch (mode) {
      case OpenMode::kCreateExclusive:
        // O_EXCL makes the call fail when the name already exists, even as a dangling link, so an
        // existing file is never opened or emptied here.
        return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, createMode);
      case OpenMode::kReadWrite: return ::open(path.c_str(), O_RDWR | O_CLOEXEC);
      case OpenMode::kReadOnly: return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      case OpenMode::kReadWriteOwnName: return ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
      // O_NOFOLLOW refuses a link as the last part of the path. Without O_NONBLOCK, opening a FIFO
      // for reading would wait until a writer came.
      case OpenMode::kReadOnlyOwnName: return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
      case OpenMode::kWriteExisting: return ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    }
    return -1;
  }

  // Not repeated after EINTR: Linux has released the number by then, and a second close could hit
  // a file another thread has just opened.
  void close(int fd) override { ::close(fd); }

  // May return fewer bytes than asked, and 0 at the end of the file; going on from there is up to
  // the caller. The descriptor's own position does not move, unlike in readNext.
  long readAt(int fd, void* buf, std::size_t len, std::uint64_t offset) override {
    for (;;) {
      ssize_t n = ::pread(fd, buf, len, static_cast<off_t>(offset));
      if (n >= 0 || errno != EINTR) return n;
    }
  }

  long writeAt(int fd, const void* buf, std::size_t len, std::uint64_t offset) override {
    for (;;) {
      ssize_t n = ::pwrite(fd, buf, len, static_cast<off_t>(offset));
      if (n >= 0 || errno != EINTR) return n;
    }
  }

  long readNext(int fd, void* buf, std::size_t len) override {
    for (;;) {
      ssize_t n = ::read(fd, buf, len);
      if (n >= 0 || errno != EINTR) return n;
    }
  }

  long writeNext(int fd, const void* buf, std::size_t len) override {
    for (;;) {
      ssize_t n = ::write(fd, buf, len);
      if (n >= 0 || errno != EINTR) return n;
    }
  }

  // Both offsets are passed by pointer, so neither descriptor's position moves. A result of 0
  // means either that the source has ended or that the kernel cannot copy between these files.
  long copyRange(int from, std::uint64_t fromOffset, int to, std::uint64_t toOffset, std::size_t len) override {
    auto in = static_cast<off_t>(fromOffset);
    auto at = static_cast<off_t>(toOffset);
    for (;;) {
      ssize_t n = ::copy_file_range(from, &in, to, &at, len, 0);
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      // Not supported between these files: the caller copies by hand.
      if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) return 0;
      return -1;
    }
  }

  // Covers the file's contents and attributes. The folder entry that names it needs syncFolder.
  bool sync(int fd) override { return ::fsync(fd) == 0; }

  std::optional<FileInfo> info(int fd) override {
    struct stat st{};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return infoOf(st);
  }

  bool setOwner(int fd, std::uint32_t owner, std::uint32_t group) override {
    return ::fchown(fd, static_cast<uid_t>(owner), static_cast<gid_t>(group)) == 0;
  }

  bool setMode(int fd, unsigned mode) override { return ::fchmod(fd, static_cast<mode_t>(mode)) == 0; }

  std::optional<FileInfo> infoAt(const std::string& path, bool followLink) override {
    struct stat st{};
    // Only the lstat branch can report isLink; stat describes the file the link leads to.
    if ((followLink ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return std::nullopt;
    return infoOf(st);
  }

  // The names come in the folder's own order and include "." and "..". A folder that cannot be
  // opened gives an empty list.
  std::vector<std::string> listFolder(const std::string& folder) override {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (dirent* e = ::readdir(dir)) names.emplace_back(e->d_name);
    ::closedir(dir);
    return names;
  }

  // Tries once without waiting. The lock belongs to the open file description, so two separate
  // opens conflict even inside one process, and closing one of them does not drop the other's
  // lock.
  LockResult tryLock(int fd, std::uint64_t start, std::uint64_t len, LockKind kind) override {
    struct flock fl = lockRange(kind == LockKind::kShared ? F_RDLCK : F_WRLCK, start, len);
    for (;;) {
      if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return LockResult::kTaken;
      if (errno == EINTR) continue;
      return errno == EACCES || errno == EAGAIN ? LockResult::kBusy : LockResult::kFailed;
    }
  }

  void unlock(int fd, std::uint64_t start, std::uint64_t len) override {
    struct flock fl = lockRange(F_UNLCK, start, len);
    while (::fcntl(fd, F_OFD_SETLK, &fl) != 0 && errno == EINTR) {
    }
  }

  bool lockedByOther(int fd, std::uint64_t start, std::uint64_t len) override {
    struct flock fl = lockRange(F_WRLCK, start, len);
    // The kernel overwrites `fl` with a conflicting lock, or sets its type to F_UNLCK when there
    // is none. Locks held through this same description do not conflict and are not reported.
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0 || fl.l_type == F_UNLCK) return false;
    auto lockEnd = static_cast<std::uint64_t>(fl.l_start) + static_cast<std::uint64_t>(fl.l_len);
    // The reported lock must cover the whole range. For start 100 and len 10, a lock on 100 to 109
    // counts and one on 105 to 109 does not; l_len 0 reaches to the end of the file.
    return static_cast<std::uint64_t>(fl.l_start) <= start && (fl.l_len == 0 || lockEnd >= start + len);
  }

  // A write lease is granted only while no other descriptor anywhere has
  // the file open; it is given back at once. Should another program open
  // the file in between, its open waits for the release, and the break
  // notice comes as SIGURG, which is ignored (SIGIO would end the process).
  OtherOpens otherOpens(int fd) override {
    if (::fcntl(fd, F_SETSIG, SIGURG) != 0) return OtherOpens::kUnknown;
    OtherOpens answer = OtherOpens::kNone;
    int taken;
    while ((taken = ::fcntl(fd, F_SETLEASE, F_WRLCK)) != 0 && errno == EINTR) {
    }
    if (taken == 0) {
      while (::fcntl(fd, F_SETLEASE, F_UNLCK) != 0 && errno == EINTR) {
      }
    } else {
      // errno is still that of the refused lease. EAGAIN means the file is open elsewhere; another
      // error, such as a file system without leases, tells nothing about other opens.
      answer = errno == EAGAIN ? OtherOpens::kSome : OtherOpens::kUnknown;
    }
    ::fcntl(fd, F_SETSIG, 0);
    return answer;
  }

  // A size beyond the present end lengthens the file with zero bytes.
  bool truncate(int fd, std::uint64_t size) override {
    for (;;) {
      if (::ftruncate(fd, static_cast<off_t>(size)) == 0) return true;
      if (errno != EINTR) return false;
    }
  }

  bool rename(const std::string& from, const std::string& to) override {
    // The old name stays registered until the rename has succeeded. After a failure it is still
    // removed on termination, and a signal between the two steps finds nothing under the old name.
    if (::rename(from.c_str(), to.c_str()) != 0) return false;
    forgetTemporary(from);
    return true;
  }

  bool link(const std::string& existing, const std::string& newName) override {
    return ::link(existing.c_str(), newName.c_str()) == 0;
  }

  void remove(const std::string& path) override {
    ::unlink(path.c_str());
    forgetTemporary(path);
  }

  int createTemporary(std::string& pattern, unsigned mode) override {
    // The pattern must end in six X characters. mkstemp replaces them in place, so the caller gets
    // the real name back in `pattern`, and that name is what gets registered.
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) return -1;
    registerTemporary(pattern);
    ::fchmod(fd, static_cast<mode_t>(mode));
    return fd;
  }

  void markTemporary(const std::string& path) override { registerTemporary(path); }

  int createUnnamed(const std::string& folder, unsigned mode) override {
    // The file has no name and vanishes with its last descriptor unless linkUnnamed names it, so
    // it needs no registration. The fchmod below applies the exact mode, which the umask may have
    // narrowed at creation.
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd >= 0) ::fchmod(fd, static_cast<mode_t>(mode));
    return fd;
  }

  bool linkUnnamed(int fd, const std::string& path) override {
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    // The /proc entry is a symbolic link to the open file; AT_SYMLINK_FOLLOW makes the new name
    // refer to that file and not to the entry. linkat fails if `path` exists, so nothing is
    // replaced.
    return ::linkat(AT_FDCWD, proc, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
  }

  // Makes created, renamed or removed entries of the folder durable; syncing a file alone does not
  // promise that.
  bool syncFolder(const std::string& folder) override {
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    const bool ok = ::fsync(dir) == 0;
    ::close(dir);
    return ok;
  }

  // `offset` must be a multiple of the page size, or mmap fails and the result is null. A length
  // of 0 gives null too, since mmap refuses it.
  std::unique_ptr<MappedArea> mapForReading(int fd, std::uint64_t offset, std::size_t length) override {
    if (length == 0) return nullptr;
    void* at = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(offset));
    if (at == MAP_FAILED) return nullptr;
    return std::make_unique<PosixMapping>(at, length);
  }

  std::unique_ptr<SignalHold> holdTermination() override { return std::make_unique<PosixSignalHold>(); }

  Clock& clock() override { return clock_; }

  int processId() override { return static_cast<int>(::getpid()); }

  // Signal 0 only checks that the process exists. EPERM means it exists under another user, so it
  // counts as alive. The test for pid > 0 comes first because 0 and negative numbers address
  // groups of processes.
  bool processAlive(int pid) override { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH); }

 private:
  SystemClock clock_;
};

}  // namespace

// Built on the first call and shared by all callers, together with its clock.
Environment& systemEnvironment() {
  static PosixEnvironment environment;
  return environment;
}

}  // namespace kuvo::system
