// The memo window: Enter on a memo cell opens a box over the grid showing
// the whole memo, wrapped at word boundaries, scrolled with the cursor keys
// and PgUp/PgDn, and edited in place. Ctrl+W stores it (under the record
// lock, as any field is stored; a memo left unchanged writes nothing) and
// Esc leaves it as it was; the frame says so in the interface's language.
// A memo of a table that is only read, and a binary memo, are shown for
// reading only. Tabs show as blanks and LF alone ends a line as CR LF does
// (memo_text.h). A change of the terminal's size draws the window again at
// the new size (a terminal too small is said, and keys wait); the browse
// under it is drawn anew when it closes.
#pragma once

#include "browse/context.h"
#include "platform/grid/column.h"

namespace kuvo {

// `editable`: the memo may be changed (the caller holds the record lock
// and has read the record as the file holds it now).
void MemoWindow(Context& ctx, grid::Browse& oBrowse, const grid::Column& column, bool editable);

}  // namespace kuvo
