#include "platform/system/record_gather.h"

#include <csetjmp>
#include <csignal>
#include <cstring>

namespace kuvo::system {
namespace {

// The jump of the gather running on this thread, if any. The handler only
// jumps out of the copy loop below, which owns nothing to destroy.
// Volatile: the compiler must not move the stores around the copy loop,
// whose memcpy it otherwise knows cannot read them.
thread_local sigjmp_buf* volatile activeGather = nullptr;
struct sigaction previousAction;

void onBusError(int signal, siginfo_t*, void*) {
  if (activeGather != nullptr) siglongjmp(*activeGather, 1);
  // Not a gather's: let the handler that was there before have it.
  ::sigaction(signal, &previousAction, nullptr);
  ::raise(signal);
}

constexpr std::size_t kPrefetchDistance = 16;

void copyLoop(char* to, const char* records, std::size_t recordLength, const std::uint32_t* recnos, std::size_t n,
              std::size_t ahead) {
  const std::size_t prefetchable = n + ahead;
  for (std::size_t k = 0; k < n; ++k) {
    // Random records miss every cache; asking for a later one early hides
    // most of the wait.
    if (k + kPrefetchDistance < prefetchable) {
      const char* later = records + static_cast<std::size_t>(recnos[k + kPrefetchDistance] - 1) * recordLength;
      __builtin_prefetch(later);
      __builtin_prefetch(later + recordLength - 1);
    }
    std::memcpy(to + k * recordLength, records + static_cast<std::size_t>(recnos[k] - 1) * recordLength, recordLength);
  }
}

}  // namespace

bool gatherRecords(char* to, const char* records, std::size_t recordLength, const std::uint32_t* recnos,
                   std::size_t n, std::size_t ahead) {
  struct sigaction guard{};
  guard.sa_sigaction = onBusError;
  guard.sa_flags = SA_SIGINFO;
  sigemptyset(&guard.sa_mask);
  struct sigaction saved{};
  if (::sigaction(SIGBUS, &guard, &saved) != 0) return false;
  previousAction = saved;
  sigjmp_buf jump;
  volatile bool completed = false;  // volatile: it must survive the jump back
  if (sigsetjmp(jump, 1) == 0) {
    activeGather = &jump;
    copyLoop(to, records, recordLength, recnos, n, ahead);
    completed = true;
  }
  activeGather = nullptr;
  ::sigaction(SIGBUS, &saved, nullptr);
  return completed;
}

}  // namespace kuvo::system
