// Runs tests/tools/dbase_dump.pl and parses its lines.
#include "platform/mdx/dbase_oracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "support/run_command.h"

namespace kuvo::testing {

std::string numberText(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", value);
  return buf;
}

std::optional<std::vector<std::pair<std::string, std::uint32_t>>> dbaseEntries(const std::string& path,
                                                                                const std::string& tag) {
  const CommandResult r = runCommand("perl " + shellQuoted(std::string(KUVO2_SOURCE_DIR) + "/tests/tools/dbase_dump.pl") +
                                     " " + shellQuoted(path) + " " + shellQuoted(tag));
  if (r.status == 3 || r.status == 127) return std::nullopt;
  EXPECT_EQ(r.status, 0) << "XBase::Index failed on " << path << " " << tag << ": " << r.err;
  std::vector<std::pair<std::string, std::uint32_t>> out;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t blank = line.rfind(' ');
    if (blank == std::string::npos) continue;
    out.emplace_back(line.substr(0, blank), static_cast<std::uint32_t>(std::stoul(line.substr(blank + 1))));
  }
  return out;
}

}  // namespace kuvo::testing
