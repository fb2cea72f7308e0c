#include "platform/table/temporary_files.h"

#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstring>

namespace kuvo::table {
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

TemporaryFile::TemporaryFile(const std::string& path) : slot_(-1) {
  if (path.size() >= PATH_MAX) return;
  for (int i = 0; i < kSlots; ++i) {
    if (gUsed[i]) continue;
    std::memcpy(gPaths[i], path.c_str(), path.size() + 1);
    gUsed[i] = 1;
    slot_ = i;
    return;
  }
}

TemporaryFile::~TemporaryFile() { release(); }

void TemporaryFile::release() {
  if (slot_ >= 0) gUsed[slot_] = 0;
  slot_ = -1;
}

void removeTemporaryFiles() noexcept {
  for (int i = 0; i < kSlots; ++i)
    if (gUsed[i]) ::unlink(gPaths[i]);
}

void removeTemporaryFilesOnTermination() {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) std::signal(sig, onTermination);
}

}  // namespace kuvo::table
