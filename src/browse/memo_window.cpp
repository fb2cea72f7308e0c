#include "browse/memo_window.h"

#include <algorithm>

#include "browse/memo_text.h"
#include "browse/notice_text.h"
#include "browse/too_small.h"
#include "platform/codepage/cp437.h"
#include "platform/console/error_tone.h"
#include "platform/console/key_codes.h"
#include "platform/files/errors.h"
#include "platform/reader/get_field.h"
#include "tui/boxes.h"

namespace kuvo {
namespace {

namespace keys = console::keys;
using codepage::cp437::fromUtf8;

constexpr const char* kTextColour = "W+/B";
constexpr const char* kLabelColour = "GR+/B";

// A label centred on a frame row between `left` and `right`.
void label(console::Console& con, int row, int left, int right, const std::string& text) {
  const int width = right - left - 1;
  std::string shown = text.size() > static_cast<std::size_t>(width) ? text.substr(0, static_cast<std::size_t>(width)) : text;
  con.writeAt(row, left + 1 + (width - static_cast<int>(shown.size())) / 2, shown, kLabelColour);
}

}  // namespace

void MemoWindow(Context& ctx, grid::Browse& oBrowse, const grid::Column& column, bool editable) {
  Env& env = ctx.env;
  console::Console& con = env.con;
  table::Table& t = ctx.table;
  const table::FieldDesc& field = *column.block.field;
  const bool binary = field.binaryMemo;
  editable = editable && !binary;
  const bool catalan = env.set.catalan();

  // What the memo holds now: nothing for a null, a damaged pointer (a new
  // memo can be stored over it) or no memo; a binary memo is named only.
  std::string original;
  const int index = t.fieldIndexOf(field.name);
  if (index > 0 && t.hasMemo(index) && !t.fieldDamaged(index)) original = t.fieldValue(index).asText();
  std::string shownText = original;
  if (binary)
    shownText = original.empty() ? std::string() : "<bin> " + std::to_string(original.size()) + (catalan ? " octets" : " bytes");

  // The box over the grid, within the browse's frame at any screen size;
  // opened again at the new size when the terminal changes size.
  int top = 0, left = 0, bottom = 0, right = 0, rows = 0, columns = 0, textTop = 0, textLeft = 0;
  const std::string colour = con.setColour(kTextColour);
  const int shape = con.setCursorShape(editable ? 1 : 0);
  std::string title = " " + column.heading + " \xFA " + (catalan ? "registre " : "registro ") + std::to_string(t.recno()) + " ";
  const std::string keysLabel =
      editable ? (catalan ? " Ctrl+W desa \xFA Esc surt sense desar " : " Ctrl+W guarda \xFA Esc sale sin guardar ")
               : fromUtf8(catalan ? " Només lectura · Esc surt " : " Solo lectura · Esc sale ");
  BoxRecord box;
  // The frame's cells where the marks go, as the box drew them.
  std::string frameTop, frameBottom;
  auto open = [&](double explode) {
    top = 4;
    left = 8;
    bottom = std::max(top + 4, con.lastRow() - 4);
    right = 71;
    textTop = top + 1;
    textLeft = left + 2;
    const int textBottom = bottom - 1, textRight = right - 2;
    rows = textBottom - textTop + 1;
    columns = textRight - textLeft + 1;
    con.setColour(kTextColour);
    box = BOXOPEN(env, top, left, bottom, right, "B", explode);
    label(con, top, left, right, title);
    label(con, bottom, left, right, keysLabel);
    frameTop = con.saveRegion(top, right - 3, top, right - 3);
    frameBottom = con.saveRegion(bottom, right - 3, bottom, right - 3);
  };
  open(0.2);

  // One column is kept free at the right for the cursor after a full line.
  MemoText memo(shownText, columns - 1);
  int first = 0;  // the first line shown
  auto draw = [&] {
    const int line = memo.cursorLine();
    if (line < first) first = line;
    if (line >= first + rows) first = line - rows + 1;
    const auto& lines = memo.lines();
    con.beginUpdate();
    for (int r = 0; r < rows; ++r) {
      std::string text = memo.shownLine(static_cast<std::size_t>(first + r));
      text.resize(static_cast<std::size_t>(columns), ' ');
      con.writeAt(textTop + r, textLeft, text, kTextColour, binary ? codepage::kCodePage437 : ctx.textPage);
    }
    // Where the text goes on past the window: marks on the frame.
    if (first > 0) con.writeAt(top, right - 3, "\x18", kLabelColour);
    else con.restoreRegion(top, right - 3, top, right - 3, frameTop);
    if (first + rows < static_cast<int>(lines.size())) con.writeAt(bottom, right - 3, "\x19", kLabelColour);
    else con.restoreRegion(bottom, right - 3, bottom, right - 3, frameBottom);
    con.setPos(textTop + line - first, textLeft + memo.cursorColumn());
    con.endUpdate();
  };
  // The terminal changed size: while it is too small that is said and no
  // key acts; then the frame and the window are drawn at the new size. The
  // change stays pending, so that the browse draws itself anew when the
  // window closes.
  bool resized = false;
  auto followResize = [&] {
    resized = true;
    waitUntilLargeEnough(ctx, true);
    con.noteResize();
    env.set.nMaxRow = con.lastRow();
    env.set.nMaxCol = con.lastCol();
    if (ctx.redrawFrame) ctx.redrawFrame();
    else con.clear();
    open(0);
    memo.setWidth(columns - 1);
  };
  for (;;) {
    draw();
    const int key = con.keyWait(3600.0);
    if (key == keys::kResize) {
      followResize();
      continue;
    }
    if (key == 0) continue;
    if (key == keys::kEsc) break;
    if (key == keys::kCtrlEnd) {  // Ctrl+W
      if (!editable) continue;
      if (memo.text() == original) break;  // nothing changed: nothing is written
      try {
        column.block.set(table::Value::memo(memo.text()));
        break;
      } catch (const table::StoreRefused&) {
      } catch (const table::LockedError&) {
      } catch (const table::TableError& e) {
        ctx.tell(notStoredLine(catalan, e.what()), std::string("not stored: ") + e.what());
      }
      console::errorTone(con);
      continue;
    }
    switch (key) {
      case keys::kLeft: memo.left(); continue;
      case keys::kRight: memo.right(); continue;
      case keys::kUp: memo.up(); continue;
      case keys::kDown: memo.down(); continue;
      case keys::kPgUp: memo.up(rows); continue;
      case keys::kPgDn: memo.down(rows); continue;
      case keys::kHome: memo.home(); continue;
      case keys::kEnd: memo.end(); continue;
      case keys::kCtrlHome: memo.top(); continue;
      case keys::kCtrlPgUp: memo.top(); continue;
      case keys::kCtrlPgDn: memo.bottom(); continue;
      default: break;
    }
    if (!editable) continue;
    if (key == keys::kEnter) memo.newLine();
    else if (key == keys::kBackspace) memo.backspace();
    else if (key == keys::kDel) memo.deleteForward();
    else if (reader::isCharacterKey(key)) {
      if (const auto byte = reader::byteOfKey(key, ctx.textPage)) memo.insert(*byte);
      else console::errorTone(con);  // a letter the table's code page lacks
    }
  }
  BOXCLOSE(env, box);
  con.setCursorShape(shape);
  con.setColour(colour);
  if (resized) oBrowse.refreshAll();  // drawn whole at the new size by the browse
  else oBrowse.refreshCurrent();
}

}  // namespace kuvo
