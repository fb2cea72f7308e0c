/*
 * Runs a shell command and collects its results: standard output comes through a pipe, standard
 * error through a temporary file, since popen reads only one stream.
 */
#include "support/run_command.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kuvo::testing {

std::string shellQuoted(const std::string& word) {
  std::string out = "'";
  for (char c : word) {
    // A quote can't stand inside single quotes, so they are closed and reopened around an escaped
    // one: it's becomes 'it'\''s'.
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

CommandResult runCommand(const std::string& command) {
  char errName[] = "/tmp/kuvo2-test-stderr-XXXXXX";
  const int fd = ::mkstemp(errName);
  if (fd >= 0) ::close(fd);
  CommandResult result;
  FILE* pipe = ::popen((command + " 2>" + errName).c_str(), "r");
  if (pipe) {
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) result.out.append(buf, n);
    // pclose waits for the shell to end, so the error file is read only after this.
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::ifstream err(errName, std::ios::binary);
  std::stringstream text;
  text << err.rdbuf();
  result.err = text.str();
  std::remove(errName);
  return result;
}

}  // namespace kuvo::testing
