// The signals that end a program of ours early, after which it must clean
// up (remove its temporary files, restore the terminal), and which a
// change spanning two files holds back until it is whole: one list for
// every place that catches or holds them.
#pragma once

#include <csignal>

namespace kuvo::system {

constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
// Signals of a crash: the terminal is restored on them too.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

}  // namespace kuvo::system
