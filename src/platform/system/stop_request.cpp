/*
 * Turns termination signals into a stored number that a loop can poll: the constructor clears it
 * and swaps the handlers in, the destructor puts the old ones back.
 */
#include "platform/system/stop_request.h"

#include <atomic>

#include "platform/system/termination_signals.h"

namespace kuvo::system {
namespace {

std::atomic<int> gSignal{0};
struct sigaction gBefore[sizeof kTerminationSignals / sizeof kTerminationSignals[0]];

void onSignal(int sig) { gSignal.store(sig); }

}  // namespace

StopRequest::StopRequest() {
  gSignal.store(0);
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  std::size_t i = 0;
  // Saves each old handler at its signal's index; the destructor walks the list in the same order.
  for (int sig : kTerminationSignals) ::sigaction(sig, &action, &gBefore[i++]);
}

StopRequest::~StopRequest() {
  std::size_t i = 0;
  for (int sig : kTerminationSignals) ::sigaction(sig, &gBefore[i++], nullptr);
}

bool StopRequest::requested() const { return gSignal.load() != 0; }
int StopRequest::signal() const { return gSignal.load(); }

}  // namespace kuvo::system
