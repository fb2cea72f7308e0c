// Temporary files this process is writing (copies and index builds before
// they are renamed into place). A fatal signal handler calls
// removeTemporaryFiles so that a killed copy leaves nothing behind.
#pragma once

#include <string>

namespace kuvo::table {

// Registers `path` for the lifetime of the guard. `release` forgets it
// once it has been renamed into place or removed.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& path);
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  void release();

 private:
  int slot_;  // -1: not registered (more files at once than slots)
};

// Removes every registered file. Async-signal-safe: only unlink.
void removeTemporaryFiles() noexcept;

// Installs handlers for SIGTERM, SIGHUP and SIGINT that remove the
// registered files and then end the process as the signal would have.
// For programs that have no signal handling of their own.
void removeTemporaryFilesOnTermination();

}  // namespace kuvo::table
