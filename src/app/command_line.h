// The command line: kuvo2 <file.dbf> [<index.ntx>] [options]. Turns the
// first four arguments into the table and index names, the option text,
// the language and the information flag. Pure, so every case is a test.
#pragma once

#include <array>
#include <string>

namespace kuvo::app {

using Arguments = std::array<std::string, 4>;

struct CommandLine {
  std::string cFile;
  std::string cIndex;
  std::string cOptions;  // third + fourth argument (+ an option word from the second)
  int nLang = 2;         // 1 when "CAS" occurs anywhere
  bool info = false;     // "ABOUT", "SOBRE" or "INFO" occurs anywhere
  std::string prefix;    // directory prefix the table name is opened under
  std::string tablePath; // prefix + cFile
};

// The first four arguments after the program name; missing ones, and ones
// that are empty or only blanks, become the empty text; the others lose
// leading and trailing blanks. Case is kept. Later arguments are ignored.
Arguments normaliseArguments(int argc, const char* const* argv);

// `currentDir` is the absolute current directory ("/home/me/data").
CommandLine readCommandLine(const Arguments& args, const std::string& currentDir);

// A table name is absolute when it starts with "/" or contains ":\".
bool isAbsoluteName(const std::string& name);

}  // namespace kuvo::app
