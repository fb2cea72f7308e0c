// What the command-line tools share: their exit statuses, and the frame
// every one runs in (--help and --version answered first; a typed engine
// error turned into one line on standard error and its status; temporary
// files removed on termination).
#pragma once

#include <functional>
#include <string>

namespace kuvo::app {

enum ToolStatus : int {
  kDone = 0,     // the work is done (check: the index is sound)
  kError = 1,    // an error, or (check) a damaged index
  kUsage = 2,    // wrong usage: the usage text is on standard error
  kBusy = 3,     // another program kept a lock the work needs; try again
};

struct ToolText {
  std::string name;   // "kuvo2-index"
  std::string usage;  // the usage lines, each ending in a newline
  std::string help;   // what --help adds after the usage
};

// Prints the usage to standard error; kUsage.
int usageError(const ToolText& text);

// Runs `body` with the arguments: "--help" or "-h" as the first prints
// usage and help to standard output (kDone), "--version" prints the
// version (kDone), no argument at all is a usage error. A LockedError
// becomes "busy" (kBusy), any other failure its message (kError).
int runTool(const ToolText& text, int argc, char** argv, const std::function<int(int, char**)>& body);

}  // namespace kuvo::app
