#include "browse/notice_text.h"
#include "browse/my_browse.h"

#include <algorithm>
#include <utility>

#include "browse/apply_key.h"
#include "browse/construction.h"
#include "browse/field_edit.h"
#include "browse/skipper.h"
#include "browse/stale_notice.h"
#include "browse/too_small.h"
#include "platform/console/key_codes.h"
#include "tui/screen_effects.h"

namespace kuvo {
namespace {

// Waits for a key as pausa does (the star field after the idle limit), and
// looks at the files every second meanwhile: when any program has written
// them since the grid was drawn, the grid is drawn again, so that what
// other programs store or append shows within a second. Every ten seconds
// it is drawn again in any case (two writes within one tick of the file
// clock leave one mark). `shown` is a mark taken before anything on the
// screen was read from the files (the browse keeps it from one key to the
// next and this renews it at each redraw): a write that came while rows
// were being drawn is seen at the first look.
int waitForKey(Context& ctx, grid::Browse& b, std::uint64_t& shown) {
  constexpr double kIdleLimit = 180.0;
  constexpr double kLook = 1.0;
  constexpr int kRedrawAnyway = 10;
  console::Console& con = ctx.env.con;
  int quiet = 0;
  for (double waited = 0; waited < kIdleLimit;) {
    const double slice = std::min(kLook, kIdleLimit - waited);
    if (const int key = con.keyWait(slice); key != 0) return key;
    waited += slice;
    const std::uint64_t now = ctx.table.changeMark();
    // A grid that could not read what it shows (another program kept the
    // index locked) looks again at every look, quickly.
    if (now == shown && !b.stale() && ++quiet < kRedrawAnyway) continue;
    shown = now;
    quiet = 0;
    b.refreshAll();
    ForceStable(b);
    for (const std::string& note : ctx.table.takeNotes()) ctx.tell(noteLine(ctx.env.set.catalan(), note), note);
    lookForStaleIndexes(ctx);  // a change made elsewhere may have left an index behind
  }
  star(ctx.env);
  return 0;
}

}  // namespace

void MyBrowse(Context& ctx, int nTop, int nLeft, int nBottom, int nRight) {
  console::Console& con = ctx.env.con;
  // The grid keeps its margins from the screen's edges at any size.
  const int bottomMargin = con.lastRow() - nBottom, rightMargin = con.lastCol() - nRight;
  auto oBrowse = MyBrowseGrid(ctx, nTop, nLeft, nBottom, nRight);
  grid::Browse* b = oBrowse.get();

  auto drawBox = [&] {
    const std::string colour = con.setColour("W/W");
    con.clear(nTop, nLeft, nBottom, nRight);
    con.setPos(nTop, nLeft);
    ombra(ctx.env, nTop, nLeft, nBottom, nRight, ctx.env.set.cClrShadow, true);
    con.setColour(colour);
  };
  drawBox();
  // The terminal changed size: everything drawn again at the new size, the
  // grid on the same record, row and column.
  auto redrawAtNewSize = [&] {
    waitUntilLargeEnough(ctx);
    ctx.env.set.nMaxRow = con.lastRow();
    ctx.env.set.nMaxCol = con.lastCol();
    nBottom = con.lastRow() - bottomMargin;
    nRight = con.lastCol() - rightMargin;
    if (ctx.redrawFrame) ctx.redrawFrame();
    const int column = b->colPos(), row = b->rowPos();
    const bool pastEnd = pastEndAllowed(*b);
    oBrowse = MyBrowseGrid(ctx, nTop, nLeft, nBottom, nRight);
    b = oBrowse.get();
    setPastEndAllowed(*b, pastEnd);
    b->colPos(column);
    b->rowPos(row);  // the current record stays on its row, the rows above it too
    drawBox();
    // Drawn whole before any key: a key waiting (a prompt to open again)
    // finds the grid complete behind it.
    ForceStable(*b);
  };

  const int savedCursor = con.setCursorShape(0);
  if (const std::string why = readOnlyNotice(ctx); !why.empty()) ctx.tell(why);
  for (const auto& [line, full] : ctx.notesAtStart) ctx.tell(line, full);
  for (const std::string& note : ctx.table.takeNotes()) ctx.tell(noteLine(ctx.env.set.catalan(), note), note);
  lookForStaleIndexes(ctx);
  std::uint64_t shown = ctx.table.changeMark();  // before the first row is read
  bool keepGoing = true;
  while (keepGoing) {
    if (con.takeResize()) redrawAtNewSize();
    if (b->colPos() <= b->freeze()) b->colPos(b->freeze() + 1);
    int key = 0;
    // The grid reads its rows under one hold of the index and draws them
    // after letting go; a key typed meanwhile cuts the redraw short.
    while (key == 0 && !b->stable()) {
      b->stabilize();
      key = con.keyWait();
    }
    // A key read while the display was being completed is kept: it goes
    // after the step onto the empty row, or stands for the key wait. The
    // step onto the empty row is taken even when keys typed ahead cut the
    // display short, so that they act as they do when typed slowly.
    const int typed = key;
    if (b->hitBottom() && !pastEndAllowed(*b)) {
      setPastEndAllowed(*b, true);
      key = console::keys::kDown;
      if (typed != 0) con.unreadKey(typed);
    } else if (b->stable()) {
      if (b->hitTop() || b->hitBottom()) con.tone(125, 0);
      b->refreshCurrent();
      ForceStable(*b);
      key = typed != 0 ? typed : waitForKey(ctx, *b, shown);
    }
    if (key == console::keys::kResize) continue;  // drawn again at the top of the loop
    // A line told before stays until this key.
    if (ctx.notice && key != 0) ctx.notice->clear();
    if (key == console::keys::kEsc) keepGoing = false;
    else ApplyKey(ctx, *b, key);
    if (std::exchange(ctx.moveRefused, false)) b->clearHits();  // refused, not at an end
    // What the table and its index have to say: an interrupted change
    // finished, an index that disagrees with the table.
    for (const std::string& note : ctx.table.takeNotes()) ctx.tell(noteLine(ctx.env.set.catalan(), note), note);
    // A stale index is said again after every key until it is rebuilt.
    if (!ctx.staleNotice.empty() && ctx.notice && !ctx.notice->shown()) ctx.tell(ctx.staleNotice);
    if (ctx.afterKey) ctx.afterKey(*b);
  }
  con.setCursorShape(savedCursor);
}

}  // namespace kuvo
