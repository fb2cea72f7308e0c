// What a verifier of an index format says of one tag or one file: the
// first fault it found (empty when sound), how many entries it walked and
// how deep the tree is. Shared by the formats whose checkers walk a tree of
// their own (.cdx/.idx and .ndx/.mdx).
#pragma once

#include <cstdint>
#include <string>

namespace kuvo::table {

struct IndexCheckReport {
  std::string problem;  // the first fault found; empty when sound
  std::uint64_t entries = 0;
  int depth = 0;
  bool ok() const { return problem.empty(); }
};

}  // namespace kuvo::table
