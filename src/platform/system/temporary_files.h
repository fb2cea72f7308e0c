// Temporary files this process is writing under a name (copies and index
// builds in the moment before they are renamed into place, or every such
// file where the system cannot make unnamed ones). A termination signal's
// handler calls removeTemporaryFiles so that a program stopped by a signal
// leaves none behind; a program killed outright leaves at most such a
// name, which removeStaleTemporaries clears once its owner is gone.
//
// Names of ours begin ".kuvo2-"; the file's owner keeps byte 0 of it
// locked while it lives, which is how another run tells a stale file.
#pragma once

#include <string>

namespace kuvo::system {

class Environment;

// The prefix of every temporary name of ours.
inline constexpr const char* kTemporaryPrefix = ".kuvo2-";

// Adds `path` to the files removed on termination (any number of them);
// `forgetTemporary` takes it off once it has been renamed into place or
// removed. Registering and forgetting never take a lock or free memory the
// handler may read.
void registerTemporary(const std::string& path);
void forgetTemporary(const std::string& path);

// Removes every registered file. Async-signal-safe: only unlink.
void removeTemporaryFiles() noexcept;

// Installs handlers for the termination signals that remove the
// registered files and then end the process as the signal would have.
// For programs that have no signal handling of their own.
void removeTemporaryFilesOnTermination();

// Removes the temporary files of ours in `folder` whose owner is gone: no
// program holds the lock of their byte 0, and they have not changed for
// `quietSeconds` (a file just created may not be locked yet).
void removeStaleTemporaries(Environment& env, const std::string& folder, double quietSeconds = 5.0);

}  // namespace kuvo::system
