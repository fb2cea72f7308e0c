// Runs a command through the shell and keeps what it said: its exit
// status, standard output and standard error.
#pragma once

#include <string>

namespace kuvo::testing {

struct CommandResult {
  int status = -1;  // the exit status; -1 when it did not end normally
  std::string out, err;
};

CommandResult runCommand(const std::string& command);

// A word quoted for the shell.
std::string shellQuoted(const std::string& word);

}  // namespace kuvo::testing
