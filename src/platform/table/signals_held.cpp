/*
 * Blocks three termination signals in the calling thread, then restores the mask found before, so
 * guards can nest.
 */
#include "platform/table/signals_held.h"

#include <pthread.h>

namespace kuvo::table {

SignalsHeld::SignalsHeld() {
  sigset_t held;
  sigemptyset(&held);
  sigaddset(&held, SIGTERM);
  sigaddset(&held, SIGHUP);
  sigaddset(&held, SIGINT);
  pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

SignalsHeld::~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace kuvo::table
