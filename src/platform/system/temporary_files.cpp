#include "platform/system/temporary_files.h"

#include "platform/system/termination_signals.h"

#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstring>

namespace kuvo::system {
namespace {

// Fixed storage, so that the signal handler reads no heap memory. A slot's
// path is complete before its flag is set, and the flag is cleared before
// the slot is reused.
constexpr int kSlots = 8;
char gPaths[kSlots][PATH_MAX];
volatile sig_atomic_t gUsed[kSlots];

void onTermination(int sig) {
  removeTemporaryFiles();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

void registerTemporary(const std::string& path) {
  if (path.size() >= PATH_MAX) return;
  for (int i = 0; i < kSlots; ++i) {
    if (gUsed[i]) continue;
    std::memcpy(gPaths[i], path.c_str(), path.size() + 1);
    gUsed[i] = 1;
    return;
  }
}

void forgetTemporary(const std::string& path) {
  for (int i = 0; i < kSlots; ++i)
    if (gUsed[i] && path == gPaths[i]) gUsed[i] = 0;
}

void removeTemporaryFiles() noexcept {
  for (int i = 0; i < kSlots; ++i)
    if (gUsed[i]) ::unlink(gPaths[i]);
}

void removeTemporaryFilesOnTermination() {
  for (int sig : kTerminationSignals) std::signal(sig, onTermination);
}

}  // namespace kuvo::system
