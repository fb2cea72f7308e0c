#include "browse/field_edit.h"

#include <optional>
#include <utility>

#include "browse/construction.h"
#include "browse/memo_window.h"
#include "browse/notice_text.h"
#include "platform/console/error_tone.h"
#include "platform/console/key_codes.h"
#include "platform/reader/get_field.h"
#include "platform/files/errors.h"

namespace kuvo {
namespace {

namespace keys = console::keys;

std::optional<std::string> indexKeyValue(table::Table& t) {
  if (t.indexKey().empty() || !t.order() || t.eof()) return std::nullopt;
  return t.order()->keyOf(t);
}

// Refuses the edit before it opens: the error tone, and the grid as if the
// edit had ended with Esc.
void refuse(Context& ctx, grid::Browse& oBrowse) {
  console::errorTone(ctx.env.con);
  ctx.env.con.setLastKey(keys::kEsc);
  setPastEndAllowed(oBrowse, false);
}

// Whether the column's field can take a value from this program at all.
bool editable(const table::Table& t, const grid::Column& column) {
  if (t.readOnly() || !column.block.set) return false;
  return !column.block.field || column.block.field->writable;
}

// A refusal on a table that is only read says why again.
void refuseChange(Context& ctx, grid::Browse& oBrowse) {
  if (const std::string why = readOnlyNotice(ctx); !why.empty()) ctx.tell(why);
  refuse(ctx, oBrowse);
}

}  // namespace

std::string readOnlyNotice(const Context& ctx) {
  if (!ctx.table.foreignIndex()) return {};
  const std::string index = ctx.table.header().foreignIndexName();
  // Within the bottom row, however long the index's name.
  return fitted(ctx.env.set.catalan() ? "Nom\xC3\xA9s lectura: la taula t\xC3\xA9 un \xC3\xADndex " + index +
                                            " que aquest programa no mant\xC3\xA9"
                                      : "Solo lectura: la tabla tiene un \xC3\xADndice " + index +
                                            " que este programa no mantiene",
                80);
}

void ToggleDeleted(Context& ctx, grid::Browse& oBrowse) {
  table::Table& t = ctx.table;
  ForceStable(oBrowse);
  if (t.readOnly() || t.eof()) return refuseChange(ctx, oBrowse);
  const std::uint32_t locked = t.recno();
  if (!t.lockRecord()) return refuse(ctx, oBrowse);
  const table::RecordLockHeld held(t, locked);
  try {
    t.skip(0);  // the mark as the file holds it now
    t.setDeleted(!t.deleted());
  } catch (const table::StoreRefused&) {
    return refuse(ctx, oBrowse);
  } catch (const table::LockedError&) {
    return refuse(ctx, oBrowse);
  } catch (const table::TableError& e) {  // a write error: the mark is as it was
    ctx.tell(notStoredLine(ctx.env.set.catalan(), e.what()), std::string("not stored: ") + e.what());
    return refuse(ctx, oBrowse);
  }
  oBrowse.refreshCurrent();
  ForceStable(oBrowse);
}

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
  auto column = oBrowse.getColumn(oBrowse.colPos());
  // A memo opens in its window: for reading only when it cannot be changed
  // (a table only read, a binary memo), with nothing to lock.
  const bool memoColumn = column && column->block.field && column->block.field->inMemoFile;
  if (memoColumn && !t.eof() && (t.readOnly() || column->block.field->binaryMemo)) {
    if (const std::string why = readOnlyNotice(ctx); !why.empty()) ctx.tell(why);
    t.skip(0);
    MemoWindow(ctx, oBrowse, *column, false);
    setPastEndAllowed(oBrowse, false);
    return;
  }
  if (!column || !editable(t, *column)) return t.readOnly() ? refuseChange(ctx, oBrowse) : refuse(ctx, oBrowse);
  if (flag && t.eof()) {
    // The empty row behind the last record, even when another program has
    // appended since it was drawn: this edit appends a record of its own.
    const std::uint32_t shownCount = t.recno() - 1;
    try {
      t.appendBlank();
    } catch (const table::StoreRefused&) {  // no record can be added
      return refuse(ctx, oBrowse);
    } catch (const table::LockedError&) {
      return refuse(ctx, oBrowse);
    } catch (const table::TableError& e) {  // a full disk: nothing was added
      ctx.tell(notStoredLine(ctx.env.set.catalan(), e.what()), std::string("not stored: ") + e.what());
      return refuse(ctx, oBrowse);
    }
    // The run into the bottom that led here is over: the new record is
    // where the cursor stays.
    oBrowse.clearHits();
    if (t.recno() != shownCount + 1) {
      // Others' records came in between: the rows above show them.
      oBrowse.refreshAll();
      ForceStable(oBrowse);
    }
  }

  // Secure the record, then edit what the file holds now: another program
  // may have stored into it since this row was drawn, or while the lock
  // was awaited. A record another program holds (or no record) is not
  // edited.
  const std::uint32_t locked = t.recno();
  if (!t.lockRecord()) return refuse(ctx, oBrowse);
  const table::RecordLockHeld held(t, locked);  // the edited record, wherever the grid moves
  t.skip(0);
  oBrowse.refreshCurrent();
  ForceStable(oBrowse);
  const std::optional<std::string> oldKey = indexKeyValue(t);
  if (memoColumn) {
    MemoWindow(ctx, oBrowse, *column, true);
    ForceStable(oBrowse);
    setPastEndAllowed(oBrowse, false);
    return;
  }

  const bool scoreboard = ctx.reader.scoreboard;
  const bool exitOnArrow = ctx.reader.exitOnArrow;
  ctx.reader.scoreboard = false;
  ctx.reader.exitOnArrow = true;
  auto insHandler = reader::setKey(ctx.reader, keys::kIns, [&ctx] { InsToggle(ctx); });
  auto onFailure = std::exchange(ctx.reader.onFailure, [&ctx](const std::string& why) { ctx.tell(notStoredLine(ctx.env.set.catalan(), why), "not stored: " + why); });
  con.setCursorShape(ctx.reader.insertMode ? 2 : 1);

  std::vector<reader::GetField> fields(1);
  fields[0].row = con.row();
  fields[0].col = con.col();
  fields[0].block = column->block;
  fields[0].name = column->heading;
  // A date-time is typed in its shown form, the separators fixed; the
  // first key that is no cursor key starts a new value, so that a group
  // typed short (ended by its separator) leaves no old digit behind.
  if (column->block.field && column->block.field->type == 'T') fields[0].picture = "@K 99-99-99 99:99:99";
  fields[0].colorSpec = oBrowse.colorSpec();
  fields[0].displayWidth = oBrowse.columnWidth(oBrowse.colPos());
  reader::readModal(con, ctx.reader, fields);

  con.setCursorShape(0);
  ctx.reader.scoreboard = scoreboard;
  ctx.reader.exitOnArrow = exitOnArrow;
  reader::setKey(ctx.reader, keys::kIns, insHandler);
  ctx.reader.onFailure = std::move(onFailure);

  const std::optional<std::string> newKey = indexKeyValue(t);
  oBrowse.clearHits();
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
}

}  // namespace kuvo
