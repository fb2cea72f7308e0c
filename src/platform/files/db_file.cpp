#include "platform/files/db_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "platform/files/errors.h"
#include "platform/system/temporary_files.h"

namespace kuvo::table {
namespace {

// How often a waiting lock is tried again.
constexpr double kLockPoll = 0.005;

std::string describe(const std::string& path, const char* action) {
  return path + ": cannot " + action + " (" + std::strerror(errno) + ")";
}

}  // namespace

DbFile::DbFile(Environment& env, const std::string& path, Mode mode, unsigned createMode)
    : env_(&env), path_(path) {
  if (mode == Mode::kCreateExclusive) {
    fd_ = env.open(path, Environment::OpenMode::kCreateExclusive, createMode);
    if (fd_ < 0) throw IoError(describe(path, "create the file"));
    return;
  }
  if (auto i = env.infoAt(path); i && i->isDirectory) throw NotATable(path + ": is a directory, not a file");
  // A FIFO or a device is looked at before it is opened: opening one may
  // wait for a writer, and reading one consumes what it gives.
  if (auto i = env.infoAt(path); i && !i->isRegular)
    throw NotATable(path + ": not a regular file (a pipe, device or socket), so not a table");
  if (mode == Mode::kReadWrite) {
    fd_ = env.open(path, Environment::OpenMode::kReadWrite, 0);
    if (fd_ < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) mode = Mode::kReadOnly;
  }
  if (mode == Mode::kReadOnly) {
    fd_ = env.open(path, Environment::OpenMode::kReadOnly, 0);
    readOnly_ = true;
  }
  if (fd_ < 0) {
    if (errno == ENOENT || errno == ENOTDIR) throw FileNotFound(path + ": no such file");
    throw IoError(describe(path, "open the file"));
  }
}

DbFile DbFile::createTemporary(Environment& env, const std::string& folder, const std::string& kind, unsigned mode,
                               std::string shownAs) {
  system::removeStaleTemporaries(env, folder);
  DbFile f;
  f.env_ = &env;
  f.path_ = std::move(shownAs);
  f.temporaryFolder_ = folder;
  f.fd_ = env.createUnnamed(folder, mode);
  if (f.fd_ < 0) {
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
      throw IoError(describe(f.path_, "create a temporary file beside it"));
    std::string pattern = folder + "/" + system::kTemporaryPrefix + std::to_string(env.processId()) + "-" + kind + "-XXXXXX";
    f.fd_ = env.createTemporary(pattern, mode);
    if (f.fd_ < 0) throw IoError(describe(f.path_, "create a temporary file beside it"));
    f.temporaryName_ = std::move(pattern);
  }
  f.takeLock(0, 1, 0.0, Environment::LockKind::kExclusive);  // ours while it is open
  return f;
}

std::string DbFile::nameTemporary(const std::string& kind) {
  if (!temporaryName_.empty()) return temporaryName_;
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::uint64_t seed = static_cast<std::uint64_t>(env_->clock().monotonic() * 1e9) ^
                       (static_cast<std::uint64_t>(env_->processId()) << 32);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = temporaryFolder_ + "/" + system::kTemporaryPrefix + std::to_string(env_->processId()) + "-" +
                       kind + "-";
    for (int i = 0; i < 6; ++i) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      name += kLetters[(seed >> 33) % (sizeof kLetters - 1)];
    }
    if (env_->linkUnnamed(fd_, name)) {
      env_->markTemporary(name);
      temporaryName_ = name;
      return name;
    }
    if (errno != EEXIST) break;
  }
  throw IoError(describe(path_, "give its new file a name"));
}

DbFile::~DbFile() { close(); }

void DbFile::truncate(std::uint64_t size) {
  if (!env_->truncate(fd_, size)) throw IoError(describe(path_, "cut the file back"));
}

DbFile::DbFile(DbFile&& other) noexcept
    : env_(other.env_),
      path_(std::move(other.path_)),
      temporaryName_(std::move(other.temporaryName_)),
      temporaryFolder_(std::move(other.temporaryFolder_)),
      fd_(std::exchange(other.fd_, -1)),
      readOnly_(other.readOnly_) {}

DbFile& DbFile::operator=(DbFile&& other) noexcept {
  if (this != &other) {
    close();
    env_ = other.env_;
    path_ = std::move(other.path_);
    temporaryName_ = std::move(other.temporaryName_);
    temporaryFolder_ = std::move(other.temporaryFolder_);
    fd_ = std::exchange(other.fd_, -1);
    readOnly_ = other.readOnly_;
  }
  return *this;
}

void DbFile::close() {
  if (fd_ >= 0) env_->close(fd_);
  fd_ = -1;
}

FileInfo DbFile::info() const {
  auto i = env_->info(fd_);
  if (!i) throw IoError(describe(path_, "read the file's details"));
  return *i;
}

bool DbFile::takeOwnerAndMode(const FileInfo& of) {
  const std::optional<FileInfo> now = tryInfo();
  if (!now) return false;
  // The owner first: a change of owner clears the set-id bits.
  if ((now->owner != of.owner || now->group != of.group) && !env_->setOwner(fd_, of.owner, of.group)) return false;
  return env_->setMode(fd_, of.mode & 07777);
}

std::uint64_t DbFile::size() const { return info().size; }

std::size_t DbFile::readAt(std::uint64_t offset, void* buf, std::size_t len) const {
  std::size_t done = 0;
  auto* p = static_cast<char*>(buf);
  while (done < len) {
    long n = env_->readAt(fd_, p + done, len - done, offset + done);
    if (n < 0) throw IoError(describe(path_, "read"));
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void DbFile::readExact(std::uint64_t offset, void* buf, std::size_t len, const char* what) const {
  if (readAt(offset, buf, len) != len)
    throw TruncatedFile(path_ + ": the file ends inside " + what + " (truncated file)");
}

void DbFile::writeAt(std::uint64_t offset, const void* buf, std::size_t len) {
  if (readOnly_) throw StoreRefused(path_ + ": the file is open read-only");
  std::size_t done = 0;
  const auto* p = static_cast<const char*>(buf);
  while (done < len) {
    long n = env_->writeAt(fd_, p + done, len - done, offset + done);
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      throw IoError(describe(path_, "write"));
    }
    done += static_cast<std::size_t>(n);
  }
}

void DbFile::copyRangeTo(DbFile& out, std::uint64_t from, std::uint64_t to, std::uint64_t len) const {
  if (out.readOnly_) throw StoreRefused(out.path_ + ": the file is open read-only");
  std::uint64_t left = len;
  while (left > 0) {
    const std::uint64_t done = len - left;
    long n = env_->copyRange(fd_, from + done, out.fd_, to + done,
                             static_cast<std::size_t>(std::min<std::uint64_t>(left, 1u << 30)));
    if (n < 0) throw IoError(describe(out.path_, "copy into"));
    if (n == 0) break;  // not supported here, or the source ended: finish by hand
    left -= static_cast<std::uint64_t>(n);
  }
  std::string buf;
  while (left > 0) {
    buf.resize(static_cast<std::size_t>(std::min<std::uint64_t>(left, 4u << 20)));
    std::uint64_t done = len - left;
    readExact(from + done, buf.data(), buf.size(), "the data being copied");
    out.writeAt(to + done, buf.data(), buf.size());
    left -= buf.size();
  }
}

void DbFile::sync() {
  if (!env_->sync(fd_)) throw IoError(describe(path_, "flush to disk"));
}

std::unique_ptr<system::MappedArea> DbFile::mapForReading(std::uint64_t offset, std::size_t length) const {
  return env_->mapForReading(fd_, offset, length);
}

bool DbFile::lock(std::uint64_t start, std::uint64_t len, double timeoutSeconds) {
  return takeLock(start, len, timeoutSeconds,
                  readOnly_ ? Environment::LockKind::kShared : Environment::LockKind::kExclusive);
}

bool DbFile::lockShared(std::uint64_t start, std::uint64_t len, double timeoutSeconds) {
  return takeLock(start, len, timeoutSeconds, Environment::LockKind::kShared);
}

bool DbFile::takeLock(std::uint64_t start, std::uint64_t len, double timeoutSeconds, Environment::LockKind kind) {
  system::Clock& clock = env_->clock();
  const double deadline = clock.monotonic() + timeoutSeconds;
  for (;;) {
    switch (env_->tryLock(fd_, start, len, kind)) {
      case Environment::LockResult::kTaken: return true;
      case Environment::LockResult::kFailed: throw IoError(describe(path_, "lock"));
      case Environment::LockResult::kBusy: break;
    }
    if (clock.monotonic() >= deadline) return false;
    clock.sleep(kLockPoll);
  }
}

void DbFile::unlock(std::uint64_t start, std::uint64_t len) { env_->unlock(fd_, start, len); }

bool DbFile::lockedByOther(std::uint64_t start, std::uint64_t len) const {
  return env_->lockedByOther(fd_, start, len);
}

}  // namespace kuvo::table
