#include "browse/apply_key.h"

#include "browse/field_edit.h"
#include "browse/search.h"
#include "screens/help.h"

namespace kuvo {
namespace {

// Up and PgUp leave the empty row behind the last record behind them.
void leavePastEnd(grid::Browse& oBrowse) {
  if (pastEndAllowed(oBrowse)) {
    setPastEndAllowed(oBrowse, false);
    oBrowse.refreshAll();
  }
}

}  // namespace

void ApplyKey(Context& ctx, grid::Browse& oBrowse, int nKey) {
  bool beep = true;
  switch (nKey) {
    case 19: oBrowse.left(); return;
    case 5:
      oBrowse.up();
      leavePastEnd(oBrowse);
      return;
    case 3: oBrowse.pageDown(); return;
    case 2: oBrowse.panRight(); return;
    case 1: oBrowse.home(); return;
    case 4: oBrowse.right(); return;
    case 13: DoGet(ctx, oBrowse); return;
    case 6: oBrowse._end(); return;
    case 18:
      oBrowse.pageUp();
      leavePastEnd(oBrowse);
      return;
    case 28: help(ctx.env); return;
    case 24: oBrowse.down(); return;
    case 23: oBrowse.panEnd(); return;
    case 26: oBrowse.panLeft(); return;
    case 30:
      oBrowse.goBottom();
      setPastEndAllowed(oBrowse, false);
      return;
    case 29: oBrowse.panHome(); return;
    case 31:
      oBrowse.goTop();
      setPastEndAllowed(oBrowse, false);
      return;
    default: break;
  }
  if ((nKey > 271 && nKey < 282) || (nKey > 285 && nKey < 296) || (nKey > 299 && nKey < 307) ||
      (nKey > 375 && nKey < 386))
    searchPrompt(ctx, oBrowse, nKey, beep);
  if (beep) ctx.env.con.tone(100, 3);
}

}  // namespace kuvo
