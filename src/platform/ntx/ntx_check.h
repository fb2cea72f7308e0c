// The index verifier, for tests and for `kuvo2-index check`. It checks:
//   1. the header: signature, sizes, keys per page, root inside the file;
//   2. every page: offset inside the file, n <= max, the offset table a
//      permutation of the slots, leaves without children;
//   3. no page reached twice (no cycles), depth at most 32;
//   4. all leaves at one depth;
//   5. every page other than the root at least half full, the root not
//      empty unless the whole index is;
//   6. keys in order along the tree;
//   7. record numbers between 1 and the record count;
//   8. every record of the table exactly once;
//   9. each key equal to the key expression on its record;
//  10. a unique index holds no key twice;
//  11. a unique index lists, for each distinct key among the table's
//      records, the lowest record holding it, and nothing else (what a
//      rebuild gives);
//  12. every page of the file is in the tree or on the free chain (none
//      leaked);
//  13. no page on the free chain is in the tree;
//  14. a key on a bare I, Y, B or T field has the width and decimals that
//      order that type's values (key_encoding.h), so that with 6 and 9 the
//      keys stand in the order of the values, whatever the type.
// The check runs in bounded memory (about 64 MB at most) whatever the
// size of the table: what does not fit goes to temporary files.
#pragma once

#include <string>
#include <vector>

namespace kuvo::table {

class Table;

struct CheckReport {
  std::vector<std::string> problems;  // empty when the index is sound
  std::vector<std::string> notes;     // what was done first (a stopped change finished)
  bool busy = false;  // another program kept the index locked: nothing was checked
  std::size_t keys = 0;
  int depth = 0;
  bool ok() const { return problems.empty() && !busy; }
};

// Never throws for a damaged index: every fault becomes a problem line.
// The check holds the index lock (shared), so it sees the index and the
// table as writers leave them; when the lock cannot be had within
// `lockWaitSeconds`, the report says busy.
CheckReport checkNtxIndex(Table& table, const std::string& indexPath, double lockWaitSeconds = 5.0);

}  // namespace kuvo::table
