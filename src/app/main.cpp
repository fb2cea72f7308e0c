// kuvo2 <file.dbf> [<index.ntx>] [options]: the program's entry point.
// Owns the real terminal; any failure restores it before a message goes to
// standard error and the program ends with a non-zero status.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <exception>
#include <string>

#include "app/command_line.h"
#include "app/startup.h"
#include "app/version.h"
#include "platform/codepage/cp437.h"
#include "platform/console/terminal_session.h"
#include "platform/system/environment.h"
#include "platform/system/temporary_files.h"

namespace {

std::string currentDirectory() {
  char buf[PATH_MAX];
  if (getcwd(buf, sizeof buf) != nullptr) return buf;
  return ".";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kuvo;
  // The conventional forms, which no table name takes.
  if (argc >= 2 && argv[1] != nullptr) {
    const std::string first = argv[1];
    if (first == "--help" || first == "-h") {
      std::fputs(app::usageText(), stdout);
      return 0;
    }
    if (first == "--version") {
      std::printf("kuvo2 %s\n", app::kVersion);
      return 0;
    }
  }
  const app::CommandLine cl = app::readCommandLine(app::normaliseArguments(argc, argv), currentDirectory());
  // One environment for the whole run: the console waits for keys on its
  // clock, and the table's lock waits on the same one.
  system::Environment& environment = system::systemEnvironment();
  try {
    console::TerminalSession terminal(environment.clock());
    console::TerminalSession::setSignalCleanup(system::removeTemporaryFiles);
    try {
      Settings settings;
      reader::ReaderSettings readerSettings;
      Env env{terminal.console(), settings};
      app::Outcome outcome;
      int status = app::run(env, environment, readerSettings, cl, outcome);
      terminal.restore();
      // The error screen stays readable on the terminal, and one line on
      // standard error says which file and why.
      for (const auto& row : outcome.screenAfterExit) std::printf("%s\n", codepage::cp437::toUtf8(row).c_str());
      std::fflush(stdout);
      for (const auto& message : outcome.messages) std::fprintf(stderr, "kuvo2: %s\n", message.c_str());
      if (outcome.usage) std::fprintf(stderr, "%sTry 'kuvo2 --help' for more.\n", app::usageLine());
      return status;
    } catch (...) {
      terminal.restore();
      throw;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kuvo2: %s\n", e.what());
    return 1;
  } catch (...) {
    std::fprintf(stderr, "kuvo2: unexpected failure\n");
    return 1;
  }
}
