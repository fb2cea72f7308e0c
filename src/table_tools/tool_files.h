// The plain files a table tool reads and writes beside the tables: the
// CSV file it imports, and where it writes what it reports or exports
// (standard output, or the file --output names). Every operation goes
// through the environment.
//
// An output file that is a regular file (or does not exist yet) is
// written beside its name under a new temporary name and put in place
// whole, flushed to disk first, keeping the owner and mode of the file it
// replaces; a failure or a stop leaves the old file as it was and no
// temporary file behind. Anything else at the name (a device, a FIFO, a
// terminal) is written directly and never replaced.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files/file_replacement.h"
#include "platform/system/environment.h"

namespace kuvo::tools {

// The whole of the file `path` (a regular file, a pipe or a device); "-"
// is standard input.
// Throws FileNotFound, IoError.
std::string readWholeFile(system::Environment& env, const std::string& path);

class ToolOutput {
 public:
  // Standard output.
  explicit ToolOutput(system::Environment& env);
  // The file `path`. Throws IoError, StoreRefused (a folder, or a file
  // whose owner and mode cannot be kept) before anything is written.
  ToolOutput(system::Environment& env, const std::string& path);
  ~ToolOutput();
  ToolOutput(const ToolOutput&) = delete;
  ToolOutput& operator=(const ToolOutput&) = delete;

  // Writes all of `bytes`; IoError naming the output when it cannot.
  void write(std::string_view bytes);
  // Puts a replaced file in place (flushed first); nothing for the others.
  void finish();
  const std::string& name() const { return name_; }

 private:
  system::Environment& env_;
  std::string name_;
  int fd_ = 1;  // a descriptor written at its own position
  bool ownFd_ = false;
  std::optional<table::FileReplacement> replacement_;
  std::uint64_t written_ = 0;
};

// Writes `text` to standard output whole; IoError when it cannot (a full
// disk, a closed pipe).
void writeStandardOutput(system::Environment& env, std::string_view text);

}  // namespace kuvo::tools
