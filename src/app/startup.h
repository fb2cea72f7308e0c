// Start-up: the console settings applied before anything is shown, and the
// run of the program from the command line to its end.
#pragma once

#include "app/command_line.h"
#include "app/opening.h"
#include "platform/reader/reader_settings.h"
#include "platform/system/environment.h"
#include "tui/env.h"

namespace kuvo::app {

// Scoreboard off, dates as "dd-mm-yy", cursor hidden, abort key off,
// blinking off (a "*" colour gives a bright background).
void q_confi(Env& env, reader::ReaderSettings& reader);

// Runs the program on an open console; returns the exit status. What must
// be shown after the terminal is restored goes into `outcome`. Every file
// of the table is reached through `system`, whose clock is the console's
// too: one clock times the key waits and the lock waits alike.
int run(Env& env, system::Environment& system, reader::ReaderSettings& reader, const CommandLine& cl,
        Outcome& outcome);

}  // namespace kuvo::app
