// The browse's word on a stale index: what the table's look for stale
// indexes found (at the start, and after any change made elsewhere), on
// the bottom row in the interface's language, with the command that
// rebuilds the index. While an index is stale the line comes back after
// every key; key changes and appends are refused by the table meanwhile.
#pragma once

#include <string>

#include "browse/context.h"

namespace kuvo {

// Looks again (a few seeks per index) and tells what it found; a look
// that cannot be made now (a lock held elsewhere, a read error) changes
// nothing.
void lookForStaleIndexes(Context& ctx);

// The line for one stale index.
std::string staleNotice(const Context& ctx, const table::StaleIndex& stale);

}  // namespace kuvo
