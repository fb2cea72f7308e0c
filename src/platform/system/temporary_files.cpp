/*
 * Keeps a lock-free list of temporary paths that a signal handler can walk and unlink, and clears
 * out files left by earlier processes. Registering reuses a free entry or pushes a new one, and an
 * entry's state decides whether the handler may read its path. The cleanup works from the folder's
 * names instead: it parses the process id from each name, then checks age, identity and lock
 * before removing.
 */
#include "platform/system/temporary_files.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>

#include "platform/system/environment.h"
#include "platform/system/termination_signals.h"

namespace kuvo::system {
namespace {

// The registry: a list of entries that only grows. An entry is taken
// (free -> writing), its path written, then published (live); the handler
// unlinks live entries only. Entries are never freed, so the handler never
// reads freed memory; a forgotten entry is free for the next file.
enum State : int { kFree = 0, kWriting = 1, kLive = 2 };
// Starts as kWriting, so no other thread can claim a new entry before its path is filled in.
struct Entry {
  std::atomic<int> state{kWriting};
  char path[PATH_MAX];
  Entry* next = nullptr;
};
std::atomic<Entry*> gHead{nullptr};

// Resetting to the default action before raising again lets the process end with the signal's own
// status.
void onTermination(int sig) {
  removeTemporaryFiles();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

void registerTemporary(const std::string& path) {
  if (path.size() >= PATH_MAX) return;
  Entry* entry = nullptr;
  for (Entry* e = gHead.load(std::memory_order_acquire); e != nullptr; e = e->next) {
    int expected = kFree;
    // The exchange lets only one thread win a free entry; the losers move on to the next.
    if (e->state.compare_exchange_strong(expected, kWriting, std::memory_order_acq_rel)) {
      entry = e;
      break;
    }
  }
  if (entry == nullptr) {
    entry = new Entry;  // kept for the life of the process
    entry->next = gHead.load(std::memory_order_relaxed);
    std::memcpy(entry->path, path.c_str(), path.size() + 1);
    // Path and state are complete before the entry becomes reachable. If another thread pushes
    // first, the failed exchange reloads entry->next with the new head.
    entry->state.store(kLive, std::memory_order_release);
    while (!gHead.compare_exchange_weak(entry->next, entry, std::memory_order_release, std::memory_order_relaxed)) {
    }
    return;
  }
  std::memcpy(entry->path, path.c_str(), path.size() + 1);
  entry->state.store(kLive, std::memory_order_release);
}

void forgetTemporary(const std::string& path) {
  for (Entry* e = gHead.load(std::memory_order_acquire); e != nullptr; e = e->next)
    if (e->state.load(std::memory_order_acquire) == kLive && path == e->path) e->state.store(kFree, std::memory_order_release);
}

void removeTemporaryFiles() noexcept {
  for (Entry* e = gHead.load(std::memory_order_acquire); e != nullptr; e = e->next)
    if (e->state.load(std::memory_order_acquire) == kLive) ::unlink(e->path);
}

void removeTemporaryFilesOnTermination() {
  for (int sig : kTerminationSignals) std::signal(sig, onTermination);
}

// ".kuvo2-412-copy-aB3xY9" gives 412; ".kuvo2-pack-1" gives 0 because no digit follows the prefix.
int temporaryOwnerOf(const std::string& name) {
  const std::string prefix = kTemporaryPrefix;
  if (name.compare(0, prefix.size(), prefix) != 0) return 0;
  std::size_t at = prefix.size();
  long pid = 0;
  const std::size_t digits = at;
  while (at < name.size() && name[at] >= '0' && name[at] <= '9' && pid < 100000000) pid = pid * 10 + (name[at++] - '0');
  // The loop stops once the number reaches 100000000, so it fits an int; a further digit then
  // fails the test for '-'.
  if (at == digits || at >= name.size() || name[at] != '-' || pid <= 0) return 0;
  const std::size_t kind = ++at;
  while (at < name.size() && name[at] >= 'a' && name[at] <= 'z') ++at;
  if (at == kind || at >= name.size() || name[at] != '-') return 0;
  ++at;
  if (name.size() - at != 6) return 0;
  for (; at < name.size(); ++at)
    if (!((name[at] >= 'a' && name[at] <= 'z') || (name[at] >= 'A' && name[at] <= 'Z') || (name[at] >= '0' && name[at] <= '9')))
      return 0;
  return static_cast<int>(pid);
}

void removeStaleTemporaries(Environment& env, const std::string& folder) {
  constexpr std::int64_t kDay = 24 * 60 * 60;
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  for (const std::string& name : env.listFolder(folder)) {
    const int pid = temporaryOwnerOf(name);
    if (pid == 0) continue;
    const std::string path = folder + "/" + name;
    const std::optional<FileInfo> info = env.infoAt(path, false);
    if (!info || !info->isRegular || info->isLink) continue;
    if (pid == env.processId()) continue;  // this program's own
    // The change time: a link made to keep a file aside renews it too.
    const bool ownerGone = !env.processAlive(pid);
    // With the process still alive, a file changed 3 hours ago (10800 of 86400 seconds) is kept.
    if (!ownerGone && now - info->statusChangedSeconds < kDay) continue;
    const int fd = env.open(path, Environment::OpenMode::kReadOnlyOwnName, 0);
    if (fd < 0) continue;
    const std::optional<FileInfo> opened = env.info(fd);
    // Anything in doubt counts as owned: a file that cannot be examined, one that took the name
    // since infoAt, or one whose byte 0 is locked.
    const bool owned = !opened || !opened->sameFileAs(*info) || env.lockedByOther(fd, 0, 1);
    env.close(fd);
    if (!owned) env.remove(path);
  }
}

}  // namespace kuvo::system
