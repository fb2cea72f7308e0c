// Runs tests/tools/cdx_dump.pl and parses its lines.
#include "platform/cdx/xbase_oracle.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/run_command.h"

namespace kuvo::testing {

std::string hexOf(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // Unsigned, because a plain char above 0x7F may be negative and would index before the digits;
  // byte 0xD6 gives "d6".
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::optional<std::vector<std::pair<std::string, std::uint32_t>>> xbaseEntries(const std::string& path,
                                                                                const std::string& tag,
                                                                                bool character) {
  const CommandResult r = runCommand("perl " + shellQuoted(std::string(KUVO2_SOURCE_DIR) + "/tests/tools/cdx_dump.pl") +
                                     " " + shellQuoted(path) + " " + shellQuoted(tag) + (character ? " char" : " num"));
  // 127 is a shell's status for a command it cannot find, so a machine without perl yields nullopt
  // instead of a failed expectation.
  if (r.status == 3 || r.status == 127) return std::nullopt;
  // ASSERT cannot be used in a function that returns a value, so after a failed run whatever was
  // printed is still parsed.
  EXPECT_EQ(r.status, 0) << "XBase::Index failed on " << path << " " << tag << ": " << r.err;
  std::vector<std::pair<std::string, std::uint32_t>> out;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {  // "<hex> <recno>"; the hex is empty for an all-blank key
    // The last blank splits the line, so " 7" gives an empty key and record 7.
    const std::size_t blank = line.rfind(' ');
    if (blank == std::string::npos) continue;
    out.emplace_back(line.substr(0, blank), static_cast<std::uint32_t>(std::stoul(line.substr(blank + 1))));
  }
  return out;
}

}  // namespace kuvo::testing
