// Holds back SIGTERM, SIGHUP and SIGINT for the lifetime of the guard, so
// that a change spanning two files (a record and its index entry) is never
// cut in half by them; a signal that came meanwhile acts when the guard
// ends.
#pragma once

#include <csignal>

namespace kuvo::table {

class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace kuvo::table
