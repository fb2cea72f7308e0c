// The index lock, as every program of this family takes it: the range
// [1 000 000 000, 2 000 000 000) of the .ntx file, exclusive to change the
// index, shared (here) to read it. Readers that overlap could keep a writer
// waiting for ever; so a writer first takes an intent byte of our own
// (999 999 000, outside the classic range and harmless to other programs),
// and a reader passes through that byte before it takes its shared lock:
// while a writer waits, no new reader starts, and the readers already in
// soon let go.
#pragma once

#include "platform/files/db_file.h"

namespace kuvo::table::ntx {

// How long a program waits for the index lock before it gives up.
constexpr double kIndexLockWait = 5.0;

// Takes the index lock of `file`, waiting up to `timeoutSeconds`; false
// when it could not be had.
bool lockIndex(DbFile& file, bool exclusive, double timeoutSeconds);
void unlockIndex(DbFile& file);

}  // namespace kuvo::table::ntx
