// Temporary files this process is writing under a name (copies and index
// builds in the moment before they are renamed into place, or every such
// file where the system cannot make unnamed ones). A termination signal's
// handler calls removeTemporaryFiles so that a program stopped by a signal
// leaves none behind; a program killed outright leaves at most such a
// name, which removeStaleTemporaries clears once its owner is gone.
//
// Names of ours begin ".kuvo2-<process id>-"; the file's owner keeps byte
// 0 of it locked while it lives, which is how another run tells a stale
// file, together with the process id.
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

// Whether `name` (a folder entry) is one of the temporary names of ours:
// ".kuvo2-<process id>-<kind>-<six letters or digits>"; the process id it
// carries, or 0 when it is not such a name. A pack's new files and its
// journal (".kuvo2-pack-...") never are: they are the journal's to finish
// or undo.
int temporaryOwnerOf(const std::string& name);

// Removes the temporary files of ours in `folder` that are certainly dead:
// a regular file (never a link) with a temporary name of ours, whose
// owner's lock on its byte 0 is free, and whose process is gone from this
// machine or that has not changed for a whole day (a process id of
// another machine sharing the folder, or one used again).
void removeStaleTemporaries(Environment& env, const std::string& folder);

}  // namespace kuvo::system
