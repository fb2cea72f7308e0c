// The browse grid: a scrollable view of a data source (for the program,
// the open table) inside a rectangle, one row per record and one column
// per column object. It knows cells and values, not tables.
//
// The grid never moves the source by itself: every row movement goes
// through `skipBlock`, which moves the record pointer and returns how many
// rows it really moved; go-to-top and go-to-bottom through their blocks.
// Between messages the source stands on the record of the current row.
// Messages change the grid's state at once; `stabilize` then redraws one
// step at a time and returns true when the display is complete, the
// current cell in its selected colour and the console cursor at the start
// of that cell. The first step reads every row that must be drawn anew
// into memory under one hold of the source (`holdBlock`) and lets it go;
// the steps after it draw the headings and one row each from memory, so
// that no hold is ever kept while the terminal is written to.
//
// Layout inside the rectangle: a heading row, a heading separator row
// (when `headSep` is not empty), then the data rows; columns separated by
// `colSep`; the `freeze` leftmost columns always shown.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/files/read_hold.h"
#include "platform/grid/column.h"

namespace kuvo::grid {

class Browse {
 public:
  using SkipBlock = std::function<long(long)>;
  // Moves the source to its first or last record; false when it could not
  // (the grid then stays where it was).
  using MoveBlock = std::function<bool()>;
  // Holds the data source still while the returned hold lives (for a
  // table in index order: its shared index lock), so that the rows of a
  // redraw are read as one consistent state, under one lock; waits up to
  // the seconds given, then throws LockedError.
  using HoldBlock = std::function<table::ReadHold(double timeoutSeconds)>;

  Browse(console::Console& con, int top, int left, int bottom, int right);

  // Slots.
  const std::string& colorSpec() const { return colorSpec_; }
  void colorSpec(const std::string& table);
  const std::string& headSep() const { return headSep_; }
  void headSep(const std::string& sep);
  const std::string& colSep() const { return colSep_; }
  void colSep(const std::string& sep);
  int freeze() const { return freeze_; }
  void freeze(int n);
  std::any cargo;  // a free slot; the grid never reads or writes it
  void skipBlock(SkipBlock block) { skip_ = std::move(block); }
  const SkipBlock& skipBlock() const { return skip_; }
  void goTopBlock(MoveBlock block) { goTop_ = std::move(block); }
  void holdBlock(HoldBlock block) { hold_ = std::move(block); }
  table::ReadHold hold(double timeoutSeconds) const { return hold_ ? hold_(timeoutSeconds) : table::ReadHold(); }
  void goBottomBlock(MoveBlock block) { goBottom_ = std::move(block); }
  int colPos() const { return colPos_; }
  void colPos(int n);
  int colCount() const { return static_cast<int>(columns_.size()); }
  int rowPos() const { return rowPos_; }
  int rowCount() const;
  bool stable() const { return stable_; }
  // Whether the last redraw could not have its hold of the source (another
  // program kept it locked): the screen shows what it showed before, and
  // the caller may look again later with refreshAll.
  bool stale() const { return stale_; }
  bool hitTop() const { return hitTop_; }
  bool hitBottom() const { return hitBottom_; }
  // Forgets that the last row movement ran into an end. Every movement
  // that succeeds does this itself; the editor does it after an append.
  void clearHits();

  // Columns, numbered from 1.
  void addColumn(std::shared_ptr<Column> column);
  void insColumn(int position, std::shared_ptr<Column> column);
  std::shared_ptr<Column> getColumn(int index) const;

  // One step of redrawing; true when the display is complete.
  bool stabilize();
  void refreshAll();
  void refreshCurrent();

  // Movements.
  void up();
  void down();
  void left();
  void right();
  void pageUp();
  void pageDown();
  void home();
  void _end();
  void panLeft();
  void panRight();
  void panHome();
  void panEnd();
  void goTop();
  void goBottom();

  // Where things are on the screen (for tests, the editor and invariants).
  int screenRowOf(int row) const { return dataTop() + row - 1; }
  int columnStart(int index) const;  // screen column of a visible column, -1 if hidden
  int columnWidth(int index) const;
  // Throws std::logic_error when an internal invariant does not hold.
  void checkInvariants() const;

 private:
  struct Visible {
    int index;  // column number
    int start;  // screen column
    int width;
  };
  // A cell as read from the source, to be drawn later.
  struct Cell {
    Value value;           // nil: a row without a record
    bool damaged = false;  // bytes that are no value of the field's type
    bool null = false;     // a null value: a blank cell
  };
  // A row as read: every column's cell, by column number - 1.
  struct Row {
    bool read = false;
    std::vector<Cell> cells;
  };
  int dataTop() const { return top_ + 1 + (headSep_.empty() ? 0 : 1); }
  int width() const { return right_ - left_ + 1; }
  std::uint8_t colour(int entry) const;
  int naturalWidth(const Column& column) const;
  void layout();
  void ensureVisible();
  void invalidateRows();
  // Row `row` must be read and drawn anew; drawn anew only.
  void invalidate(int row);
  void redraw(int row);
  // Reads every row that must be drawn anew, under one hold of the source;
  // false when the hold could not be had.
  bool readRows();
  Row readRow(bool hasRecord) const;
  void drawHeadings();
  void drawRow(int row);
  void drawCell(int screenRow, const Visible& v, const Cell& cell, bool selected);
  void syncRows();
  long skip(long n);
  void moved(long wanted, long got);

  console::Console& con_;
  int top_, left_, bottom_, right_;
  std::vector<std::shared_ptr<Column>> columns_;
  std::string colorSpec_ = "W/N,N/W";
  std::vector<std::uint8_t> colours_;
  std::string headSep_;
  std::string colSep_ = " ";
  int freeze_ = 0;
  SkipBlock skip_;
  HoldBlock hold_;
  // How long a redraw waits for its hold: normally, and while the display
  // is stale (a quick look, so that looking again costs the user nothing).
  static constexpr double kHoldWait = 5.0;
  static constexpr double kStaleHoldWait = 0.25;
  MoveBlock goTop_, goBottom_;

  int colPos_ = 1;
  int rowPos_ = 1;
  int leftCol_ = 1;  // first non-frozen column shown
  std::vector<Visible> visible_;
  std::vector<int> widths_;
  bool layoutValid_ = false;
  bool headingsValid_ = false;
  bool needsSync_ = true;
  std::vector<char> rowValid_;  // 1-based rows: drawn as the source holds it
  std::vector<Row> rows_;       // 1-based rows, as last read
  bool stable_ = false;
  bool stale_ = false;
  bool syncWhenFresh_ = false;  // a placing of the rows waits for a read that has its hold
  bool hitTop_ = false;
  bool hitBottom_ = false;
};

}  // namespace kuvo::grid
