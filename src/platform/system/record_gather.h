// Gathers records, in any order, out of a read-only mapping of a table's
// record area.
//
// A mapping of a file that another program truncates turns every read past
// the new end into SIGBUS. The gather runs under a guard that catches that
// signal on this thread and reports it as a failed gather, so a table that
// shrinks during a copy gives an error instead of ending the program.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kuvo::system {

// Copies record recnos[k] (numbered from 1, each `recordLength` bytes from
// `records`) to to + k * recordLength, for k < n. `ahead` more record
// numbers past the n may be read from `recnos` to prefetch their records.
// Returns false when the mapping could not be read (the file shrank).
bool gatherRecords(char* to, const char* records, std::size_t recordLength, const std::uint32_t* recnos,
                   std::size_t n, std::size_t ahead);

}  // namespace kuvo::system
