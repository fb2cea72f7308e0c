/*
 * Frames a tool's body so that its outcome becomes text and an exit status. runTool answers a
 * first argument asking for help or the version itself, then looks it up among the commands, scans
 * the rest for a help request, and only then calls the body. Usage errors, found here or thrown by
 * the body, end in usageError, which writes to standard error and returns kUsage.
 */
#include "app/tool_status.h"

#include <cstdio>
#include <cstring>
#include <exception>

#include "app/tool_arguments.h"
#include "app/version.h"
#include "platform/files/errors.h"
#include "platform/system/temporary_files.h"

namespace kuvo::app {
namespace {

const ToolCommand* commandNamed(const ToolText& text, const std::string& name) {
  for (const ToolCommand& c : text.commands)
    if (c.name == name) return &c;
  return nullptr;
}

std::string usageLines(const ToolText& text, const ToolCommand* only) {
  std::string lines;
  const char* lead = "usage: ";
  for (const ToolCommand& c : text.commands) {
    // Compared by address, not by name: `only` must point into this same text.commands, as
    // commandNamed's result does.
    if (only && &c != only) continue;
    lines += lead + c.usage + "\n";
    // Seven blanks, as wide as "usage: ", line up the later commands under the first.
    lead = "       ";
  }
  if (!only) lines += lead + text.name + " --help | COMMAND --help | --version\n";
  return lines;
}

const char* const kStatuses =
    "\nExit status: 0 done, 1 error, 2 wrong usage, 3 busy (another program kept a lock; try again).\n";

}  // namespace

int usageError(const ToolText& text, const std::string& command) {
  const ToolCommand* only = commandNamed(text, command);
  std::fputs(usageLines(text, only).c_str(), stderr);
  std::fprintf(stderr, "Try '%s %s--help' for more.\n", text.name.c_str(), only ? (command + " ").c_str() : "");
  return kUsage;
}

int runTool(const ToolText& text, int argc, char** argv, const std::function<int(int, char**)>& body) {
  if (argc < 2) return usageError(text);
  const std::string first = argv[1];
  if (first == "--help" || first == "-h") {
    std::fputs(usageLines(text, nullptr).c_str(), stdout);
    std::fputs("\n", stdout);
    for (const ToolCommand& c : text.commands) std::fputs(c.help.c_str(), stdout);
    std::fputs(text.notes.c_str(), stdout);
    std::fputs(kStatuses, stdout);
    return kDone;
  }
  if (first == "--version") {
    std::printf("%s %s\n", text.name.c_str(), kVersion);
    return kDone;
  }
  const ToolCommand* command = commandNamed(text, first);
  if (!command) {
    std::fprintf(stderr, "%s: %s: no such command\n", text.name.c_str(), first.c_str());
    return usageError(text);
  }
  // A subcommand's --help (before any "--") answers for that subcommand alone.
  for (int i = 2; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::printf("usage: %s\n\n%s%s%s", command->usage.c_str(), command->help.c_str(), text.notes.c_str(), kStatuses);
      return kDone;
    }
  }
  // Reached only once a known command is about to run; help, version and unknown commands have
  // returned before.
  system::removeTemporaryFilesOnTermination();
  try {
    // The body gets the arguments unshifted: argv[1] is still the command, its own start at
    // argv[2].
    return body(argc, argv);
  } catch (const ToolUsageError& e) {
    std::fprintf(stderr, "%s %s: %s\n", text.name.c_str(), first.c_str(), e.what());
    return usageError(text, first);
  } catch (const table::LockedError& e) {
    std::fprintf(stderr, "%s: busy: %s\n", text.name.c_str(), e.what());
    return kBusy;
  } catch (const std::exception& e) {
    // Handlers are tried in order, so this general one stays last, or it could take the typed
    // errors and their statuses would be lost.
    std::fprintf(stderr, "%s: %s\n", text.name.c_str(), e.what());
    return kError;
  }
}

}  // namespace kuvo::app
