#include "app/command_line.h"
#include "platform/text/blanks.h"

namespace kuvo::app {
namespace {

bool contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

}  // namespace

Arguments normaliseArguments(int argc, const char* const* argv) {
  Arguments args;
  for (int i = 0; i < 4; ++i)
    if (i + 1 < argc && argv[i + 1] != nullptr) args[i] = std::string(text::trim(argv[i + 1]));
  return args;
}

bool isAbsoluteName(const std::string& name) {
  return (!name.empty() && name[0] == '/') || contains(name, ":\\");
}

CommandLine readCommandLine(const Arguments& args, const std::string& currentDir) {
  CommandLine cl;
  cl.cFile = args[0];
  cl.cIndex = args[1];
  cl.cOptions = args[2] + args[3];

  // Every word test is a plain, case-sensitive substring search over the
  // names and options joined together.
  const std::string search = cl.cFile + cl.cIndex + cl.cOptions;
  cl.nLang = contains(search, "CAS") ? 1 : 2;
  cl.info = contains(search, "ABOUT") || contains(search, "SOBRE") || contains(search, "INFO");

  if (cl.cIndex == "CAS" || cl.cIndex == "BAK") {
    cl.cOptions += cl.cIndex;
    cl.cIndex.clear();
  }

  std::string prefix = currentDir;
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  cl.prefix = isAbsoluteName(cl.cFile) ? std::string() : prefix;
  cl.tablePath = cl.prefix + cl.cFile;
  return cl;
}

}  // namespace kuvo::app
