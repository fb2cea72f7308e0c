// The verifier of dBASE index files, for tests and for a check command.
// For each tag it checks:
//   1. every node inside the file, clear of the file's and every tag's
//      header, reached once (no cycle, no node shared by two parents or
//      two tags), the tree at most kMaxDepth deep;
//   2. every leaf at one depth, no branch without keys, no empty leaf but
//      an empty tag's root, no node over the tag's most keys;
//   3. every key readable in its form (a BCD key's digits, a double that
//      is a number);
//   4. entries in the tag's order (keys, then record numbers), no key
//      twice in a unique tag;
//   5. each branch key not before any key of its child's subtree and not
//      after any key of the next child's;
//   6. record numbers from 1 to the table's record count (when given);
//   7. an .ndx header's block count covering every node.
// Memory is bounded by one bit per block of the file and one path.
#pragma once

#include <cstdint>
#include <string>

#include "platform/mdx/index_file.h"
#include "platform/index/check_report.h"

namespace kuvo::table::mdx {

using CheckReport = IndexCheckReport;

// Checks tag `tag`; `recordCount` 0 leaves record numbers unbounded.
// Never throws for a damaged file: every fault becomes the problem line.
CheckReport checkTag(const IndexFile& file, std::size_t tag, std::uint32_t recordCount = 0);
// Every tag of the file, no node shared between two; the first fault found.
CheckReport checkIndexFile(const IndexFile& file, std::uint32_t recordCount = 0);

}  // namespace kuvo::table::mdx
