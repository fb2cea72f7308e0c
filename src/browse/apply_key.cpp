/*
 * Maps one key to one action on the grid. A key with its own case acts and returns at once; the
 * others fall out of the switch, where Alt with a letter or digit goes to the search and the rest
 * sound the tone. Movements away from the bottom also clear the past-the-end flag kept in the
 * grid.
 */
#include "browse/apply_key.h"

#include "browse/field_edit.h"
#include "browse/search.h"
#include "platform/console/key_codes.h"
#include "screens/help.h"

namespace kuvo {
namespace {

namespace keys = console::keys;

// Up and PgUp leave the empty row behind the last record behind them.
void leavePastEnd(grid::Browse& oBrowse) {
  // Redraws everything only when the flag was set, so an ordinary Up or PgUp costs no full
  // refresh.
  if (pastEndAllowed(oBrowse)) {
    setPastEndAllowed(oBrowse, false);
    oBrowse.refreshAll();
  }
}

}  // namespace

void ApplyKey(Context& ctx, grid::Browse& oBrowse, int nKey) {
  bool beep = true;
  switch (nKey) {
    case keys::kLeft: oBrowse.left(); return;
    case keys::kUp:
      oBrowse.up();
      leavePastEnd(oBrowse);
      return;
    case keys::kPgDn: oBrowse.pageDown(); return;
    case keys::kCtrlRight: oBrowse.panRight(); return;
    case keys::kHome: oBrowse.home(); return;
    case keys::kRight: oBrowse.right(); return;
    case keys::kEnter: DoGet(ctx, oBrowse); return;
    case keys::kCtrlU: ToggleDeleted(ctx, oBrowse); return;
    case keys::kEnd: oBrowse._end(); return;
    case keys::kPgUp:
      oBrowse.pageUp();
      leavePastEnd(oBrowse);
      return;
    case keys::kF1: help(ctx.env); return;
    case keys::kDown: oBrowse.down(); return;
    case keys::kCtrlEnd: oBrowse.panEnd(); return;
    case keys::kCtrlLeft: oBrowse.panLeft(); return;
    case keys::kCtrlPgDn:
      oBrowse.goBottom();
      // DoGet appends a record when this flag is set at the table's end, so a jump must not leave
      // it on.
      setPastEndAllowed(oBrowse, false);
      return;
    case keys::kCtrlHome: oBrowse.panHome(); return;
    case keys::kCtrlPgUp:
      oBrowse.goTop();
      setPastEndAllowed(oBrowse, false);
      return;
    default: break;
  }
  if (keys::isAltLetter(nKey) || keys::isAltDigit(nKey)) searchPrompt(ctx, oBrowse, nKey, beep);
  if (beep) ctx.env.con.tone(100, 3);
}

}  // namespace kuvo
