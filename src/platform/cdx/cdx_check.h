// The verifier of FoxPro index files, for tests and for a check command.
// For each tag (and a .cdx's tag directory) it checks:
//   1. every node inside the file on a node boundary, reached once (no
//      cycles, no node shared), the tree at most kMaxDepth deep;
//   2. the root flagged root and no other node, every leaf at one depth,
//      no empty node but an empty tag's root;
//   3. each compact leaf's packing: masks of 2^bits - 1, widths that fit
//      the entry size, counts within the key length, the free-bytes word
//      equal to what the entries leave;
//   4. entries in the tag's order (keys, then record numbers), no key
//      twice in a unique or candidate tag;
//   5. each interior entry not before the last entry of its child's
//      subtree, and before the first entry of the next child's;
//   6. sibling links: per level, each node's left link the node before it
//      and the right link the node after it, -1 at both ends;
//   7. record numbers from 1 to the table's record count (when given);
//   8. the free-list head empty or a node outside every tree.
// Nodes no tree reaches are not faults: FoxPro leaves them too. Memory is
// bounded by one bit per node of the file and one path.
#pragma once

#include <cstdint>
#include <string>

#include "platform/cdx/index_file.h"
#include "platform/index/check_report.h"

namespace kuvo::table::cdx {

using CheckReport = IndexCheckReport;

// Checks tag `tag`; `recordCount` 0 leaves record numbers unbounded.
// Never throws for a damaged file: every fault becomes the problem line.
CheckReport checkTag(const IndexFile& file, std::size_t tag, std::uint32_t recordCount = 0);
// The tag directory of a .cdx (names in order, headers inside the file)
// and then every tag; the first fault found.
CheckReport checkIndexFile(const IndexFile& file, std::uint32_t recordCount = 0);

}  // namespace kuvo::table::cdx
