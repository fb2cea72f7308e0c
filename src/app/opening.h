// Opening the table and index under the error trap, the error and syntax
// screen, the backup copy, and the frame around the browse.
#pragma once

#include <string>
#include <vector>

#include "app/command_line.h"
#include "platform/reader/reader_settings.h"
#include "platform/system/environment.h"
#include "tui/env.h"

namespace kuvo::app {

// What must reach the user after the terminal is restored.
struct Outcome {
  std::vector<std::string> screenAfterExit;  // rows (code page 437) left readable on the terminal
  std::vector<std::string> messages;         // lines for standard error
  bool usage = false;                        // no table was named: the usage line follows them
};

// Opening, recovery or frame and browse, closing; returns the exit status
// (2 when no table was named: the error screen, then the usage line).
// Failures after the opening are not caught here. The table and its
// indexes are opened through `system`.
int openAndBrowse(Env& env, system::Environment& system, reader::ReaderSettings& reader, const CommandLine& cl,
                  Outcome& outcome);

}  // namespace kuvo::app
