#include "browse/field_edit.h"

#include <optional>

#include "browse/construction.h"
#include "platform/console/key_codes.h"
#include "platform/reader/get_field.h"
#include "platform/table/errors.h"

namespace kuvo {
namespace {

namespace keys = console::keys;

std::optional<std::string> indexKeyValue(table::Table& t) {
  if (t.indexKey().empty() || !t.order() || t.eof()) return std::nullopt;
  return t.order()->keyOf(t);
}

}  // namespace

void InsToggle(Context& ctx) {
  if (ctx.reader.insertMode) {
    ctx.reader.insertMode = false;
    ctx.env.con.setCursorShape(1);
  } else {
    ctx.reader.insertMode = true;
    ctx.env.con.setCursorShape(2);
  }
}

void DoGet(Context& ctx, grid::Browse& oBrowse) {
  console::Console& con = ctx.env.con;
  table::Table& t = ctx.table;
  ForceStable(oBrowse);
  const bool flag = pastEndAllowed(oBrowse);
  if (flag && t.recno() == t.recordCount() + 1) {
    try {
      t.appendBlank();
    } catch (const table::StoreRefused&) {  // a read-only table: no record can be added
      con.tone(300, 2);
      setPastEndAllowed(oBrowse, false);
      return;
    } catch (const table::LockedError&) {
      con.tone(300, 2);
      setPastEndAllowed(oBrowse, false);
      return;
    }
  }
  const std::optional<std::string> oldKey = indexKeyValue(t);

  const bool scoreboard = ctx.reader.scoreboard;
  const bool exitOnArrow = ctx.reader.exitOnArrow;
  ctx.reader.scoreboard = false;
  ctx.reader.exitOnArrow = true;
  auto insHandler = reader::setKey(ctx.reader, keys::kIns, [&ctx] { InsToggle(ctx); });
  con.setCursorShape(ctx.reader.insertMode ? 2 : 1);

  auto column = oBrowse.getColumn(oBrowse.colPos());
  std::vector<reader::GetField> fields(1);
  fields[0].row = con.row();
  fields[0].col = con.col();
  fields[0].block = column->block;
  fields[0].name = column->heading;
  fields[0].colorSpec = oBrowse.colorSpec();
  fields[0].displayWidth = oBrowse.columnWidth(oBrowse.colPos());

  // Secure the record before the read: one that another program holds (or
  // no record at all) is not edited.
  if (t.lockRecord()) {
    reader::readModal(con, ctx.reader, fields);
  } else {
    con.tone(300, 2);
    con.setLastKey(keys::kEsc);
  }

  con.setCursorShape(0);
  ctx.reader.scoreboard = scoreboard;
  ctx.reader.exitOnArrow = exitOnArrow;
  reader::setKey(ctx.reader, keys::kIns, insHandler);

  const std::optional<std::string> newKey = indexKeyValue(t);
  if (newKey != oldKey || (flag && newKey)) {
    oBrowse.refreshAll();
    ForceStable(oBrowse);
    while (newKey && !oBrowse.hitTop()) {
      std::optional<std::string> current = indexKeyValue(t);
      if (!current || *current <= *newKey) break;
      oBrowse.up();
      ForceStable(oBrowse);
    }
  }
  setPastEndAllowed(oBrowse, false);
  const int last = con.lastKey();
  if (last == keys::kUp || last == keys::kDown || last == keys::kPgUp || last == keys::kPgDn) con.stuffKeys({last});
  t.unlockRecord();
}

}  // namespace kuvo
