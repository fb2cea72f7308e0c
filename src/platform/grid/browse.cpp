/*
 * Draws records as rows of cells with a highlight, keeping in flags what the screen still lacks.
 * Movements and slot changes move the source, shift rows_ or clear layoutValid_, rowValid_ or a
 * row's read flag; stabilize() tests these in a fixed order and does the first piece of work it
 * finds, so it has to be called until it returns true. Cells once read stay in rows_, which lets a
 * sideways move be drawn without the source. Rows and columns count from 1; element 0 of
 * rowValid_, rows_ and widths_ stands for none.
 */
#include "platform/grid/browse.h"

#include <algorithm>
#include <utility>
#include <stdexcept>

#include "platform/console/colour_table.h"
#include "platform/files/errors.h"

namespace kuvo::grid {
namespace {

constexpr const char* kMemoMarker = "<memo>";
constexpr const char* kDamagedMemoMarker = "<memo?>";  // a pointer to no memo of the memo file

// Display width of a column's values.
int valueWidth(const Column& column) {
  if (column.block.field) {
    const auto& f = *column.block.field;
    switch (f.type) {
      case 'D': return f.writable ? 8 : f.length;
      case 'L': return 1;
      case 'M': return f.writable ? static_cast<int>(std::string(kDamagedMemoMarker).size()) : f.length;
      default: return f.length;
    }
  }
  return static_cast<int>(displayText(column.block(), std::nullopt).size());
}

}  // namespace

Browse::Browse(console::Console& con, int top, int left, int bottom, int right)
    : con_(con), top_(top), left_(left), bottom_(bottom), right_(right) {
  colorSpec(colorSpec_);
  // Two elements more than rows: index 0 is no row, and index 1 exists even in a rectangle without
  // data rows, where rowPos_ is still 1.
  rowValid_.assign(static_cast<std::size_t>(std::max(rowCount(), 0)) + 2, 0);
  rows_.assign(rowValid_.size(), Row{});
}

void Browse::invalidate(int row) {
  rowValid_[static_cast<std::size_t>(row)] = 0;
  rows_[static_cast<std::size_t>(row)].read = false;
}

void Browse::redraw(int row) { rowValid_[static_cast<std::size_t>(row)] = 0; }

int Browse::rowCount() const { return std::max(bottom_ - dataTop() + 1, 0); }

void Browse::colorSpec(const std::string& table) {
  colorSpec_ = table;
  colours_.clear();
  std::size_t start = 0;
  for (;;) {
    auto comma = table.find(',', start);
    // substr() with npos takes the rest, so the last pair needs no comma after it.
    colours_.push_back(console::parseColourPair(table.substr(start, comma == std::string::npos ? comma : comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  layoutValid_ = false;
  stable_ = false;
}

// Entries count from 1, and one outside the table falls back to the first: with "W/N,N/W" entry 2
// is N/W, while entry 3 gives W/N again.
std::uint8_t Browse::colour(int entry) const {
  if (entry >= 1 && entry <= static_cast<int>(colours_.size())) return colours_[static_cast<std::size_t>(entry - 1)];
  return colours_.empty() ? 0x07 : colours_[0];
}

void Browse::headSep(const std::string& sep) {
  headSep_ = sep;
  // The separator takes a line from the data rows: a rectangle of 10 lines has 9 rows without it
  // and 8 with it. The row arrays are therefore sized anew, the current row is pulled back inside,
  // and the next read places the rows again.
  rowValid_.assign(static_cast<std::size_t>(std::max(rowCount(), 0)) + 2, 0);
  rows_.assign(rowValid_.size(), Row{});
  rowPos_ = std::clamp(rowPos_, 1, std::max(rowCount(), 1));
  layoutValid_ = false;
  needsSync_ = true;
  stable_ = false;
}

void Browse::colSep(const std::string& sep) {
  colSep_ = sep;
  layoutValid_ = false;
  stable_ = false;
}

void Browse::freeze(int n) {
  freeze_ = std::clamp(n, 0, colCount());
  if (leftCol_ <= freeze_) leftCol_ = freeze_ + 1;
  layoutValid_ = false;
  stable_ = false;
}

void Browse::colPos(int n) {
  if (colCount() == 0) return;
  n = std::clamp(n, 1, colCount());
  if (n == colPos_) return;
  colPos_ = n;
  if (layoutValid_) ensureVisible();
  if (rowPos_ <= rowCount()) redraw(rowPos_);  // the highlight moves; the row's cells are read already
  stable_ = false;
}

void Browse::addColumn(std::shared_ptr<Column> column) {
  columns_.push_back(std::move(column));
  layoutValid_ = false;
  stable_ = false;
}

void Browse::insColumn(int position, std::shared_ptr<Column> column) {
  position = std::clamp(position, 1, colCount() + 1);
  columns_.insert(columns_.begin() + position - 1, std::move(column));
  layoutValid_ = false;
  stable_ = false;
}

std::shared_ptr<Column> Browse::getColumn(int index) const {
  if (index < 1 || index > colCount()) return nullptr;
  return columns_[static_cast<std::size_t>(index - 1)];
}

int Browse::naturalWidth(const Column& column) const {
  const int values = column.width ? column.width() : valueWidth(column);
  int w = std::max(static_cast<int>(column.heading.size()), values);
  return std::clamp(w, 1, width());
}

// Gives each shown column its start and width: frozen ones first, then those from leftCol_ on
// while they fit whole. In a window of cells 0 to 19 with one-cell separators, three columns 8
// wide would start at 0, 9 and 18; the third would end at 25, so only two are shown.
void Browse::layout() {
  widths_.assign(static_cast<std::size_t>(colCount()) + 1, 0);
  for (int i = 1; i <= colCount(); ++i) widths_[static_cast<std::size_t>(i)] = naturalWidth(*columns_[static_cast<std::size_t>(i - 1)]);
  if (leftCol_ <= freeze_) leftCol_ = freeze_ + 1;
  if (leftCol_ > colCount()) leftCol_ = std::max(colCount(), 1);
  visible_.clear();
  const int sep = static_cast<int>(colSep_.size());
  int x = left_;
  auto place = [&](int i) {
    int w = widths_[static_cast<std::size_t>(i)];
    if (x + w - 1 > right_) {
      if (!visible_.empty()) return false;
      w = right_ - x + 1;  // a single column wider than the window is cut at its edge
      if (w <= 0) return false;
    }
    visible_.push_back({i, x, w});
    x += w + sep;
    return true;
  };
  for (int i = 1; i <= std::min(freeze_, colCount()); ++i)
    if (!place(i)) break;
  const std::size_t frozenShown = visible_.size();
  for (int i = leftCol_; i <= colCount(); ++i) {
    int w = widths_[static_cast<std::size_t>(i)];
    if (visible_.size() > frozenShown && x + w - 1 > right_) break;
    // With a frozen column 8 wide in a window of cells 0 to 19, x is 9 here, and a column 30 wide
    // gets 19 - 9 + 1 = 11 cells. Nothing is placed when the frozen columns leave no cell.
    if (visible_.size() == frozenShown && x + w - 1 > right_) {
      w = right_ - x + 1;  // the first unfrozen column is cut rather than hidden
      if (w <= 0) break;
      visible_.push_back({i, x, w});
      break;
    }
    visible_.push_back({i, x, w});
    x += w + sep;
  }
}

// Pans as little as it takes to show the current column. To the left, leftCol_ jumps straight to
// it; to the right it advances one column at a time, and laying out after each step tells whether
// the column has come into view. The loop ends when leftCol_ reaches colPos_ at the latest. Frozen
// columns need no panning.
void Browse::ensureVisible() {
  if (colPos_ <= freeze_) return;
  int before = leftCol_;
  if (colPos_ < leftCol_) leftCol_ = colPos_;
  layout();
  while (columnStart(colPos_) < 0 && leftCol_ < colPos_) {
    ++leftCol_;
    layout();
  }
  if (leftCol_ != before) layoutValid_ = false;  // the columns shown change: redraw everything
}

int Browse::columnStart(int index) const {
  for (const auto& v : visible_)
    if (v.index == index) return v.start;
  return -1;
}

int Browse::columnWidth(int index) const {
  for (const auto& v : visible_)
    if (v.index == index) return v.width;
  return 0;
}

void Browse::invalidateRows() {
  std::fill(rowValid_.begin(), rowValid_.end(), 0);
  for (Row& r : rows_) r.read = false;
  stable_ = false;
}

long Browse::skip(long n) { return skip_ ? skip_(n) : 0; }

// An end is hit when the source moved less far than asked: wanted -5 and got -3 sets hitTop_. A
// full movement clears both flags.
void Browse::moved(long wanted, long got) {
  hitTop_ = wanted < 0 && got > wanted;
  hitBottom_ = wanted > 0 && got < wanted;
}

void Browse::refreshAll() {
  invalidateRows();
  needsSync_ = true;
  // A column whose values grew wider (more records) is laid out anew.
  for (std::size_t i = 0; layoutValid_ && i < columns_.size(); ++i)
    if (columns_[i]->width && naturalWidth(*columns_[i]) != widths_[i + 1]) layoutValid_ = false;
}

void Browse::refreshCurrent() {
  // A placing put off by a failed hold is taken up here, so that the read this call asks for also
  // runs syncRows().
  if (std::exchange(syncWhenFresh_, false)) needsSync_ = true;
  if (rowPos_ <= rowCount()) invalidate(rowPos_);
  stable_ = false;
}

void Browse::syncRows() {
  rowPos_ = std::clamp(rowPos_, 1, std::max(rowCount(), 1));
  if (rowPos_ > 1) {
    // No empty rows above the first record: the current row moves up when
    // there are fewer records above it than rows.
    long got = skip(-(rowPos_ - 1));
    // With rowPos_ 5 the source is asked for -4; if it moves only -2, the current record belongs
    // in row 3, and skipping 2 forward returns to it.
    rowPos_ = 1 + static_cast<int>(-got);
    if (got != 0) skip(-got);
  }
}

void Browse::drawHeadings() {
  con_.beginUpdate();
  const std::uint8_t base = colour(1);
  const std::string plain = console::formatColourPair(base);
  con_.writeAt(top_, left_, std::string(static_cast<std::size_t>(width()), ' '), plain);
  if (!headSep_.empty()) con_.writeAt(top_ + 1, left_, std::string(static_cast<std::size_t>(width()), ' '), plain);
  const auto sepWidth = colSep_.size();
  for (std::size_t k = 0; k < visible_.size(); ++k) {
    const Visible& v = visible_[k];
    const Column& c = *columns_[static_cast<std::size_t>(v.index - 1)];
    std::string text = c.heading;
    text.resize(static_cast<std::size_t>(v.width), ' ');
    int entry = c.defColor ? c.defColor->first : 1;
    con_.writeAt(top_, v.start, text, console::formatColourPair(colour(entry)));
    const bool last = k + 1 == visible_.size();
    if (!last) con_.writeAt(top_, v.start + v.width, colSep_, plain);
    if (!headSep_.empty()) {
      con_.writeAt(top_ + 1, v.start, std::string(static_cast<std::size_t>(v.width), headSep_[0]), plain);
      if (!last) {
        std::string joint = headSep_;
        // The joint is fitted to the column separator: "-+-" stays whole under a separator of
        // three cells and is cut to "-" under one of a single cell. A shorter one is filled up
        // with its first character.
        joint.resize(sepWidth, headSep_[0]);
        con_.writeAt(top_ + 1, v.start + v.width, joint, plain);
      }
    }
  }
  con_.endUpdate();
}

void Browse::drawCell(int screenRow, const Visible& v, const Cell& cell, bool selected) {
  const Column& c = *columns_[static_cast<std::size_t>(v.index - 1)];
  const Value& value = cell.value;
  ColourPair pair = c.defColor ? *c.defColor : ColourPair{1, 2};
  std::string text;
  if (value.type() == Value::Type::kNil || cell.null) {
    // A row without a record, and a null value, stay blank.
  } else if (c.block.isMemo()) {
    text = cell.damaged ? kDamagedMemoMarker : kMemoMarker;
  } else if (cell.damaged) {
    // Bytes that are no value of the field's type: asterisks, as for a
    // number too wide for its field.
    if (c.colorBlock) pair = c.colorBlock(value);
    text.assign(static_cast<std::size_t>(c.block.field ? c.block.field->length : v.width), '*');
  } else {
    if (c.colorBlock) pair = c.colorBlock(value);
    text = displayText(value, c.block.field);
  }
  const auto w = static_cast<std::size_t>(v.width);
  // The padding goes in front, so 12.50 in 8 cells gets three spaces before it. The resize below
  // pads other values behind, or cuts text that is too long at its right end.
  if ((value.type() == Value::Type::kNumber || c.alignRight) && text.size() < w) text.insert(0, w - text.size(), ' ');
  text.resize(w, ' ');
  con_.writeAt(screenRow, v.start, text, console::formatColourPair(colour(selected ? pair.second : pair.first)),
               c.block.page);
}

Browse::Row Browse::readRow(bool hasRecord) const {
  // Every column's cell, so that moving or panning sideways needs no read.
  Row row;
  // Set even without a record: the row's cells stay nil and draw blank, and stabilize() does not
  // count the row as unread again.
  row.read = true;
  row.cells.resize(columns_.size());
  if (!hasRecord) return row;
  for (std::size_t k = 0; k < columns_.size(); ++k) {
    const Column& c = *columns_[k];
    Cell& cell = row.cells[k];
    // A memo shows a marker, never its text: only whether it can be read.
    cell.value = c.block.isMemo() ? Value::memo("") : c.block();
    cell.damaged = c.block.damaged && c.block.damaged();
    cell.null = c.block.null && c.block.null();
  }
  return row;
}

bool Browse::readRows() {
  table::ReadHold held;
  try {
    held = hold(stale_ ? kStaleHoldWait : kHoldWait);
  } catch (const table::LockedError&) {
    return false;
  }
  // Placing comes first, as syncRows() may change rowPos_, from which the distances below are
  // counted.
  if (needsSync_) {
    syncRows();
    needsSync_ = false;
  }
  for (int row = 1; row <= rowCount(); ++row) {
    if (rows_[static_cast<std::size_t>(row)].read) continue;
    // Visit the row's record, read it, and come back to the current one.
    const long d = row - rowPos_;
    const long got = skip(d);  // a skip of 0 reads the current record again
    // Only a full skip reached the row's record. From row 3 to row 6 the distance is 3; if the
    // source moves just 1, row 6 is blank, and skip(-1) returns to the current record.
    rows_[static_cast<std::size_t>(row)] = readRow(got == d);
    if (got != 0) skip(-got);
  }
  held.release();
  return true;
}

void Browse::drawRow(int row) {
  const int sr = screenRowOf(row);
  const std::string plain = console::formatColourPair(colour(1));
  const Row& data = rows_[static_cast<std::size_t>(row)];
  con_.beginUpdate();
  con_.writeAt(sr, left_, std::string(static_cast<std::size_t>(width()), ' '), plain);
  for (std::size_t k = 0; k < visible_.size(); ++k) {
    const Visible& v = visible_[k];
    const auto column = static_cast<std::size_t>(v.index - 1);
    drawCell(sr, v, column < data.cells.size() ? data.cells[column] : Cell{}, false);
    if (k + 1 < visible_.size()) con_.writeAt(sr, v.start + v.width, colSep_, plain);
  }
  con_.endUpdate();
}

bool Browse::stabilize() {
  if (stable_ && layoutValid_) {
    // Complete already; the cursor goes back to the current cell, which a
    // pop-up may have moved it from.
    int start = columnStart(colPos_);
    if (start >= 0 && rowCount() > 0) con_.setPos(screenRowOf(rowPos_), start);
    return true;
  }
  // ensureVisible() returns early for a frozen current column, so layout() runs in any case.
  // Headings and rows are all drawn anew because columns may have changed place.
  if (!layoutValid_) {
    ensureVisible();
    layout();
    layoutValid_ = true;
    headingsValid_ = false;
    std::fill(rowValid_.begin(), rowValid_.end(), 0);  // drawn anew; their cells are read already
    stable_ = false;
  }
  bool unread = needsSync_;
  for (int row = 1; row <= rowCount() && !unread; ++row) unread = !rows_[static_cast<std::size_t>(row)].read;
  if (unread) {
    // One step: everything to draw, read under one hold. When the hold
    // cannot be had, the rows keep the cells last read (stale) and are
    // drawn from them, the highlight where it belongs: nothing waits on
    // another program for ever, and the caller looks again later.
    if (!readRows()) {
      // Marking the rows read lets the next calls go on to drawing instead of asking for the hold
      // again. resize() keeps the cells already there and adds nil ones, which draw blank.
      stale_ = true;
      for (Row& r : rows_) {
        r.read = true;
        r.cells.resize(columns_.size());
      }
      // The rows are placed anew at the next read that has its hold.
      syncWhenFresh_ = syncWhenFresh_ || needsSync_;
      needsSync_ = false;
      return false;
    }
    stale_ = false;
    return false;
  }
  if (!headingsValid_) {
    drawHeadings();
    headingsValid_ = true;
    return false;
  }
  for (int row = 1; row <= rowCount(); ++row) {
    if (rowValid_[static_cast<std::size_t>(row)]) continue;
    drawRow(row);
    rowValid_[static_cast<std::size_t>(row)] = 1;
    return false;
  }
  // Everything is drawn: the current cell in its selected colour.
  con_.beginUpdate();
  // The highlight comes last, because drawRow() paints a whole row in normal colours and would
  // wipe it out.
  if (rowCount() > 0) {
    const Row& current = rows_[static_cast<std::size_t>(rowPos_)];
    for (std::size_t k = 0; k < visible_.size(); ++k) {
      const Visible& v = visible_[k];
      if (v.index != colPos_) continue;
      const auto column = static_cast<std::size_t>(v.index - 1);
      drawCell(screenRowOf(rowPos_), v, column < current.cells.size() ? current.cells[column] : Cell{}, true);
      con_.setPos(screenRowOf(rowPos_), v.start);
    }
  }
  con_.endUpdate();
  stable_ = true;
  return true;
}

// Moves the source first and changes nothing on screen unless it really moved. Inside the window
// only the highlight moves: the row left is redrawn from memory, the row entered is read again.
void Browse::down() {
  long got = skip(1);
  moved(1, got);
  if (got != 1) return;
  stable_ = false;
  if (rowPos_ < rowCount()) {
    redraw(rowPos_);
    ++rowPos_;
    invalidate(rowPos_);
    return;
  }
  // Scroll the data rows up by one; only the new bottom row is read.
  const int n = rowCount();
  if (n > 1) {
    // The screen lines are copied along with rowValid_ and rows_, so a row still waiting to be
    // drawn keeps that mark in its new place.
    std::string rows = con_.saveRegion(screenRowOf(2), left_, screenRowOf(n), right_);
    con_.restoreRegion(screenRowOf(1), left_, screenRowOf(n - 1), right_, rows);
    for (int r = 1; r < n; ++r) {
      rowValid_[static_cast<std::size_t>(r)] = rowValid_[static_cast<std::size_t>(r + 1)];
      rows_[static_cast<std::size_t>(r)] = std::move(rows_[static_cast<std::size_t>(r + 1)]);
    }
    redraw(n - 1);  // it still shows the highlight
  }
  invalidate(n);
}

void Browse::up() {
  long got = skip(-1);
  moved(-1, got);
  if (got != -1) return;
  stable_ = false;
  if (rowPos_ > 1) {
    redraw(rowPos_);
    --rowPos_;
    invalidate(rowPos_);
    return;
  }
  const int n = rowCount();
  if (n > 1) {
    std::string rows = con_.saveRegion(screenRowOf(1), left_, screenRowOf(n - 1), right_);
    con_.restoreRegion(screenRowOf(2), left_, screenRowOf(n), right_, rows);
    // From the bottom up, so that each row is moved on before the one above overwrites it.
    for (int r = n; r > 1; --r) {
      rowValid_[static_cast<std::size_t>(r)] = rowValid_[static_cast<std::size_t>(r - 1)];
      rows_[static_cast<std::size_t>(r)] = std::move(rows_[static_cast<std::size_t>(r - 1)]);
    }
    // The copy carried the highlight of the old current row from row 1 to row 2.
    redraw(2);
  }
  invalidate(1);
}

void Browse::pageDown() {
  const long wanted = std::max(rowCount(), 1);
  long got = skip(wanted);
  moved(wanted, got);
  if (got == 0) return;
  // The source ran into its end, so its record goes to the bottom row. With 10 rows and only 4
  // records, syncRows() then pulls the current row back from 10 to 4.
  if (got < wanted) rowPos_ = rowCount();
  refreshAll();
}

void Browse::pageUp() {
  const long wanted = -std::max(rowCount(), 1);
  long got = skip(wanted);
  moved(wanted, got);
  if (got == 0) return;
  if (got > wanted) rowPos_ = 1;
  refreshAll();
}

void Browse::goTop() {
  if (goTop_ && !goTop_()) return;
  hitTop_ = hitBottom_ = false;
  rowPos_ = 1;
  refreshAll();
}

void Browse::goBottom() {
  if (goBottom_ && !goBottom_()) return;
  hitTop_ = hitBottom_ = false;
  rowPos_ = std::max(rowCount(), 1);
  refreshAll();
}

void Browse::clearHits() { hitTop_ = hitBottom_ = false; }

void Browse::left() {
  if (colPos_ <= 1) return;
  colPos(colPos_ - 1);
  clearHits();
}

void Browse::right() {
  if (colPos_ >= colCount()) return;
  colPos(colPos_ + 1);
  clearHits();
}

void Browse::home() {
  // Brings visible_ up to date first, since a slot may have changed after the last redraw.
  layout();
  for (const auto& v : visible_)
    if (v.index > freeze_) {
      colPos(v.index);
      clearHits();
      return;
    }
}

void Browse::_end() {
  layout();
  if (visible_.empty()) return;
  colPos(visible_.back().index);
  clearHits();
}

void Browse::panLeft() {
  if (leftCol_ <= freeze_ + 1) return;
  clearHits();
  --leftCol_;
  layout();
  // The view moved left, so a current column that is now hidden fell off the right edge, and the
  // highlight goes to the last column shown. panRight() mirrors this with the first unfrozen one.
  if (columnStart(colPos_) < 0 && colPos_ > freeze_) colPos_ = visible_.back().index;
  // This alone brings a redraw: stabilize() takes the display as complete only when stable_ and
  // layoutValid_ both hold.
  layoutValid_ = false;
}

void Browse::panRight() {
  layout();
  if (visible_.empty() || visible_.back().index >= colCount()) return;
  clearHits();
  ++leftCol_;
  layout();
  if (columnStart(colPos_) < 0 && colPos_ > freeze_) colPos_ = leftCol_;
  layoutValid_ = false;
}

void Browse::panHome() {
  clearHits();
  leftCol_ = freeze_ + 1;
  colPos_ = std::min(freeze_ + 1, std::max(colCount(), 1));
  layoutValid_ = false;
  stable_ = false;
}

void Browse::panEnd() {
  clearHits();
  colPos_ = std::max(colCount(), 1);
  layout();
  ensureVisible();
  layoutValid_ = false;
  stable_ = false;
}

void Browse::checkInvariants() const {
  auto fail = [](const char* what) { throw std::logic_error(std::string("browse grid: ") + what); };
  if (rowCount() > 0 && (rowPos_ < 1 || rowPos_ > rowCount())) fail("the current row is outside the window");
  if (colCount() > 0 && (colPos_ < 1 || colPos_ > colCount())) fail("the current column does not exist");
  if (freeze_ < 0 || freeze_ > colCount()) fail("more frozen columns than columns");
  // The layout is checked only when the display is complete, as messages may leave visible_ and
  // rowValid_ outdated until stabilize() has caught up.
  if (stable_ && layoutValid_) {
    bool shown = false;
    for (const auto& v : visible_) {
      if (v.index == colPos_) shown = true;
      if (v.start < left_ || v.start + v.width - 1 > right_) fail("a column reaches outside the window");
    }
    if (colCount() > 0 && !shown) fail("the current column is not on screen");
    for (int r = 1; r <= rowCount(); ++r)
      if (!rowValid_[static_cast<std::size_t>(r)]) fail("stable with a row left to draw");
  }
}

}  // namespace kuvo::grid
