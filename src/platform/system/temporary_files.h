// Temporary files this process is writing (copies and index builds before
// they are renamed into place). A fatal signal handler calls
// removeTemporaryFiles so that a killed copy leaves nothing behind.
#pragma once

#include <string>

namespace kuvo::system {

// Adds `path` to the files removed on termination; `forgetTemporary`
// takes it off once it has been renamed into place or removed. With more
// files at once than the fixed slots, the extra ones are not registered.
void registerTemporary(const std::string& path);
void forgetTemporary(const std::string& path);

// Removes every registered file. Async-signal-safe: only unlink.
void removeTemporaryFiles() noexcept;

// Installs handlers for the termination signals that remove the
// registered files and then end the process as the signal would have.
// For programs that have no signal handling of their own.
void removeTemporaryFilesOnTermination();

}  // namespace kuvo::system
