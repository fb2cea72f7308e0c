// The text console: a screen of code-page-437 cells with colour attributes,
// a cursor, a colour setting, a type-ahead buffer, tones and a clock. All
// drawing goes to the cell buffer; the display is told to present it after
// every operation, except inside a begin/end buffered update.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/system/clock.h"
#include "colour_table.h"
#include "display.h"
#include "keyboard.h"
#include "screen_buffer.h"

namespace kuvo::console {

class Console {
 public:
  Console(int rows, int cols, Display& display, Keyboard& keyboard, Clock& clock);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  int lastRow() const { return screen_.rows() - 1; }
  int lastCol() const { return screen_.cols() - 1; }

  // Writes `text` at (row, col) in `colour` (a colour pair; the standard
  // colour when absent). The cursor stands right after the text. Bytes below
  // 32 are drawn as glyphs; nothing scrolls, not even at the last cell.
  // `page`: the code page of `text` (a table's text; the program's own
  // texts are 437).
  void writeAt(int row, int col, std::string_view text, std::optional<std::string_view> colour = {},
               CodePage page = kCodePage437);
  // Writes at the cursor, in the standard colour or `colour`.
  void write(std::string_view text, std::optional<std::string_view> colour = {});
  // Writes `text` at the start of the next row (scrolling at the bottom).
  void lineOut(std::string_view text);

  void setPos(int row, int col);
  int row() const { return cursor_.row; }
  int col() const { return cursor_.col; }

  // Blanks in the standard colour; the whole screen also homes the cursor.
  void clear();
  void clear(int top, int left, int bottom, int right);

  // Frame of nine characters (eight border characters clockwise from the
  // top-left corner, then the fill character).
  void box(int top, int left, int bottom, int right, std::string_view frame,
           std::optional<std::string_view> colour = {});
  // The double-line border only; the interior is untouched.
  void doubleBox(int top, int left, int bottom, int right, std::optional<std::string_view> colour = {});

  std::string saveRegion(int top, int left, int bottom, int right) const;
  void restoreRegion(int top, int left, int bottom, int right, std::string_view saved);

  // Returns the setting before the call; applies `setting` when given (the
  // empty text restores the default table).
  std::string setColour(std::optional<std::string_view> setting = {});
  std::string colour() const { return colours_.text(); }
  std::uint8_t standardAttr() const { return colours_.standard(); }
  std::uint8_t enhancedAttr() const { return colours_.enhanced(); }
  bool isColour() const { return display_.isColour(); }

  void setBlink(bool on);
  bool blink() const { return blink_; }

  // Returns the shape before the call.
  int setCursorShape(int shape);
  int cursorShape() const { return cursor_.shape; }

  void beginUpdate();
  void endUpdate();

  // Without a time: the next key at once, or 0. With seconds: waits up to
  // that long. Stuffed keys come first.
  int keyWait(std::optional<double> seconds = {});
  int lastKey() const { return lastKey_; }
  void setLastKey(int key) { lastKey_ = key; }
  // Replaces the type-ahead buffer with these key codes.
  void stuffKeys(std::initializer_list<int> keys);
  void stuffKeys(const std::deque<int>& keys);
  // Whether the terminal changed size since the last call (the buffer has
  // its new size already). Whoever draws the whole screen asks, whichever
  // key wait saw the change.
  bool takeResize() { return std::exchange(resized_, false); }
  // A change of size taken by a window stays pending for what is under it.
  void noteResize() { resized_ = true; }
  // Puts a key that was read back in front of the type-ahead buffer.
  void unreadKey(int key) { typeAhead_.push_front(key); }

  // Plays a tone to its end: `ticks` of 1/18 second.
  void tone(int frequency, double ticks);
  double clockSeconds() { return clock_.secondsSinceMidnight(); }
  Clock& clock() { return clock_; }

  const ScreenBuffer& screen() const { return screen_; }

  // Shows the buffer now (used when a buffered update must be cut short).
  void flush();

 private:
  std::uint8_t attrOf(std::optional<std::string_view> colour) const;
  void changed();

  ScreenBuffer screen_;
  Display& display_;
  Keyboard& keyboard_;
  Clock& clock_;
  ColourTable colours_;
  CursorState cursor_;
  bool blink_ = true;
  int updateDepth_ = 0;
  int lastKey_ = 0;
  bool resized_ = false;
  std::deque<int> typeAhead_;
};

}  // namespace kuvo::console
