#include "app/tool_status.h"

#include <cstdio>
#include <exception>

#include "app/version.h"
#include "platform/files/errors.h"
#include "platform/system/temporary_files.h"

namespace kuvo::app {

int usageError(const ToolText& text) {
  std::fputs(text.usage.c_str(), stderr);
  std::fprintf(stderr, "Try '%s --help' for more.\n", text.name.c_str());
  return kUsage;
}

int runTool(const ToolText& text, int argc, char** argv, const std::function<int(int, char**)>& body) {
  if (argc < 2) return usageError(text);
  const std::string first = argv[1];
  if (first == "--help" || first == "-h") {
    std::fputs(text.usage.c_str(), stdout);
    std::fputs(text.help.c_str(), stdout);
    std::printf("\nExit status: 0 done, 1 error, 2 wrong usage, 3 busy (another program kept a lock; try again).\n");
    return kDone;
  }
  if (first == "--version") {
    std::printf("%s %s\n", text.name.c_str(), kVersion);
    return kDone;
  }
  system::removeTemporaryFilesOnTermination();
  try {
    return body(argc, argv);
  } catch (const table::LockedError& e) {
    std::fprintf(stderr, "%s: busy: %s\n", text.name.c_str(), e.what());
    return kBusy;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", text.name.c_str(), e.what());
    return kError;
  }
}

}  // namespace kuvo::app
