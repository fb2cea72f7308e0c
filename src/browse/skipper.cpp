#include "browse/skipper.h"

#include "platform/console/error_tone.h"
#include "platform/files/errors.h"

namespace kuvo {

namespace {

long skipRecords(Context& ctx, long nWanted, grid::Browse& oBrowse) {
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

}  // namespace

long Skipper(Context& ctx, long nWanted, grid::Browse& oBrowse) {
  const std::uint32_t from = ctx.table.recno();
  try {
    return skipRecords(ctx, nWanted, oBrowse);
  } catch (const table::LockedError&) {
    // Another program kept the index locked for seconds: the table goes
    // back to the record it stood on, the grid stays, a tone sounds, and
    // the user may try again.
    console::errorTone(ctx.env.con);
    ctx.table.goTo(from);
    ctx.moveRefused = true;
    return 0;
  }
}

}  // namespace kuvo
