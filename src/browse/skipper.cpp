#include "browse/skipper.h"

namespace kuvo {

long Skipper(Context& ctx, long nWanted, grid::Browse& oBrowse) {
  table::Table& t = ctx.table;
  const bool allowPastEnd = pastEndAllowed(oBrowse);
  long moved = 0;
  const std::uint32_t count = t.recordCount();  // read once: it costs a read of the file header
  if (nWanted == 0 || count == 0) {
    t.skip(0);
  } else if (nWanted > 0 && t.recno() != count + 1) {
    while (moved < nWanted) {
      t.skip(1);
      if (t.eof()) {
        if (allowPastEnd) ++moved;
        else t.skip(-1);
        break;
      }
      ++moved;
    }
  } else if (nWanted < 0) {
    while (moved > nWanted) {
      t.skip(-1);
      if (t.bof()) break;
      --moved;
    }
  }
  return moved;
}

}  // namespace kuvo
