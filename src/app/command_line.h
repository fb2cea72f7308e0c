// The command line: kuvo2 <file.dbf> [<index.ntx>] [options] [<more.ntx>...].
// Turns the first four arguments into the table and index names, the
// option text, the language and the information flag, and every later
// argument naming an .ntx file into a further index. Pure, so every case
// is a test.
#pragma once

#include <string>
#include <vector>

namespace kuvo::app {

// Every argument after the program name, trimmed; always at least four
// (missing ones are empty).
using Arguments = std::vector<std::string>;

struct CommandLine {
  std::string cFile;
  std::string cIndex;
  std::string cOptions;  // third + fourth argument (+ an option word from the second, + further indexes)
  // Indexes kept current beside the first: every argument from the third
  // on whose name ends in ".ntx" (any letter case), in their order.
  std::vector<std::string> furtherIndexes;
  int nLang = 2;         // 1 when "CAS" occurs anywhere
  bool info = false;     // "ABOUT", "SOBRE" or "INFO" occurs anywhere
  std::string prefix;    // directory prefix the table name is opened under
  std::string tablePath; // prefix + cFile
};

// The arguments after the program name; missing ones (up to the fourth),
// and ones that are empty or only blanks, become the empty text; the
// others lose leading and trailing blanks. Case is kept.
Arguments normaliseArguments(int argc, const char* const* argv);

// `currentDir` is the absolute current directory ("/home/me/data"). An
// argument "--" ends the options: the later ones are file names (the table,
// the index, further indexes) in which no option word counts.
CommandLine readCommandLine(const Arguments& args, const std::string& currentDir);

// What "kuvo2 --help" prints: the forms, the options and the exit statuses.
const char* usageText();
// Its first line, with its newline: what a wrong command line is told.
const char* usageLine();

// A table name is absolute when it starts with "/" or contains ":\".
bool isAbsoluteName(const std::string& name);

}  // namespace kuvo::app
