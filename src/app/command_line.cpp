/*
 * Turns the raw arguments into one CommandLine record. The arguments are first trimmed and padded
 * to at least four, then sorted by position into table, index and options. Option words are looked
 * for in the joined text before any name after "--" is filled in, and that order keeps those names
 * from acting as options.
 */
#include "app/command_line.h"
#include <algorithm>
#include <cctype>

#include "platform/text/blanks.h"

namespace kuvo::app {
namespace {

bool contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

bool namesAnIndex(const std::string& name) {
  // Keeps the subtraction in the next line from wrapping round on short names.
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".ntx";
}

}  // namespace

Arguments normaliseArguments(int argc, const char* const* argv) {
  // The padding also covers an argc of 0 or 1: the result is four empty texts.
  Arguments args(static_cast<std::size_t>(std::max(argc - 1, 4)));
  for (int i = 0; i + 1 < argc; ++i)
    if (argv[i + 1] != nullptr) args[i] = std::string(text::trim(argv[i + 1]));
  return args;
}

// The same text opens usageText, so the two must be changed together.
const char* usageLine() { return "usage: kuvo2 FILE.DBF [INDEX.NTX] [OPTIONS] [MORE.NTX...]\n"; }

const char* usageText() {
  return "usage: kuvo2 FILE.DBF [INDEX.NTX] [OPTIONS] [MORE.NTX...]\n"
         "       kuvo2 INFO [CAS]\n"
         "       kuvo2 [OPTIONS] -- FILE.DBF [INDEX.NTX] [MORE.NTX...]\n"
         "       kuvo2 --help | -h | --version\n"
         "\n"
         "Browse and edit a dBASE table in the terminal (80x24 or larger), in the\n"
         "order of INDEX.NTX when one is given; every index named is kept up to date.\n"
         "\n"
         "Options are upper-case words anywhere in the first four arguments:\n"
         "  CAS    the interface in Spanish (Catalan otherwise)\n"
         "  BAK    first copy the table to FILE.bak (in the index's order)\n"
         "  INFO   (also ABOUT, SOBRE) show the about box and end\n"
         "Option words count inside file names too (INFORME.DBF: INFO); \"--\" ends them.\n"
         "\n"
         "Exit status: 0 the session ended normally; 1 the table or an index could\n"
         "not be opened (after the error screen), or another error; 2 no table named.\n";
}

bool isAbsoluteName(const std::string& name) {
  return (!name.empty() && name[0] == '/') || contains(name, ":\\");
}

CommandLine readCommandLine(const Arguments& all, const std::string& currentDir) {
  CommandLine cl;
  // "--" ends the options: the arguments before it are option words only,
  // the ones after it file names only.
  Arguments args = all;
  std::vector<std::string> names;
  const auto dashes = std::find(all.begin(), all.end(), "--");
  if (dashes != all.end()) {
    for (auto it = all.begin(); it != dashes; ++it) cl.cOptions += *it;
    names.assign(dashes + 1, all.end());
    // With args emptied, the reading by position below yields empty texts and the index loop does
    // nothing.
    args.clear();
  }
  auto arg = [&](std::size_t i) { return i < args.size() ? args[i] : std::string(); };
  cl.cFile = arg(0);
  cl.cIndex = arg(1);
  cl.cOptions += arg(2) + arg(3);
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (!namesAnIndex(args[i])) continue;
    cl.furtherIndexes.push_back(args[i]);
    // The third and fourth are already in cOptions, so adding them here would double them. For
    // T.DBF A.NTX CAS B.ntx, cOptions is "CASB.ntx" and B.ntx is a further index.
    if (i >= 4) cl.cOptions += args[i];  // its option words act, as the third's and fourth's do
  }

  // Every word test is a plain, case-sensitive substring search over the
  // names and options joined together.
  const std::string search = cl.cFile + cl.cIndex + cl.cOptions;
  cl.nLang = contains(search, "CAS") ? 1 : 2;
  cl.info = contains(search, "ABOUT") || contains(search, "SOBRE") || contains(search, "INFO");

  // An option word standing in the index's place is moved, so T.DBF BAK gives no index and the
  // option BAK.
  if (cl.cIndex == "CAS" || cl.cIndex == "BAK") {
    cl.cOptions += cl.cIndex;
    cl.cIndex.clear();
  }
  // The names after "--" fill the table and index places still empty; the
  // rest are further indexes.
  for (const std::string& name : names) {
    // The padding can follow "--" too: "-- T.DBF" arrives as "--", "T.DBF" and two empty texts.
    if (name.empty()) continue;
    if (cl.cFile.empty()) cl.cFile = name;
    else if (cl.cIndex.empty()) cl.cIndex = name;
    else cl.furtherIndexes.push_back(name);
  }

  std::string prefix = currentDir;
  // The root directory already ends in a slash and gets no second one. With no table named,
  // tablePath is just this prefix, so cFile is what tells that case.
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  cl.prefix = isAbsoluteName(cl.cFile) ? std::string() : prefix;
  cl.tablePath = cl.prefix + cl.cFile;
  return cl;
}

}  // namespace kuvo::app
