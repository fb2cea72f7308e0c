// What the command-line tools share: their exit statuses, and the frame
// every one runs in (--help and --version answered first, also after a
// subcommand; a usage error named with the usage line; a typed engine
// error turned into one line on standard error and its status; temporary
// files removed on termination).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kuvo::app {

enum ToolStatus : int {
  kDone = 0,     // the work is done (check: the index is sound)
  kError = 1,    // an error, or (check) a damaged index
  kUsage = 2,    // wrong usage: the usage text is on standard error
  kBusy = 3,     // another program kept a lock the work needs; try again
};

struct ToolCommand {
  std::string name;   // "export"
  std::string usage;  // "kuvo2-table export TABLE [INDEX] [OPTIONS]"
  std::string help;   // what it does and its options, lines ending in a newline
};

struct ToolText {
  std::string name;                   // "kuvo2-index"
  std::vector<ToolCommand> commands;  // in the order --help lists them
  std::string notes;                  // what --help adds after the commands
};

// Prints the usage lines (only `command`'s when it is one of them) to
// standard error; kUsage.
int usageError(const ToolText& text, const std::string& command = {});

// Runs `body` with the arguments: "--help" or "-h" as the first prints
// usage and help to standard output (kDone), "--version" prints the
// version (kDone), a subcommand followed anywhere by --help prints that
// subcommand's usage and help, no argument at all is a usage error. A
// ToolUsageError becomes its message, the usage line and kUsage; a
// LockedError "busy" (kBusy); any other failure its message (kError).
int runTool(const ToolText& text, int argc, char** argv, const std::function<int(int, char**)>& body);

}  // namespace kuvo::app
