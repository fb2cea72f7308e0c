/*
 * Turns console operations into edits of one cell buffer and decides when the display sees them.
 * Drawing calls change the buffer and cursor, then go through changed(), which presents at once
 * unless a buffered update is open. Updates nest by a count, and the outermost end presents. Key
 * reading serves stuffed keys before the keyboard and also takes over a new terminal size.
 */
#include "console.h"

#include <algorithm>

#include "key_codes.h"

namespace kuvo::console {
namespace {
// Double-line border, clockwise from the top-left corner.
constexpr char kDoubleFrame[] = "\xC9\xCD\xBB\xBA\xBC\xCD\xC8\xBA";
}  // namespace

Console::Console(int rows, int cols, Display& display, Keyboard& keyboard, Clock& clock)
    : screen_(rows, cols), display_(display), keyboard_(keyboard), clock_(clock) {}

std::uint8_t Console::attrOf(std::optional<std::string_view> colour) const {
  return colour ? parseColourPair(*colour) : colours_.standard();
}

void Console::changed() {
  if (updateDepth_ == 0) flush();
}

void Console::flush() { display_.present(screen_, cursor_, blink_); }

void Console::writeAt(int row, int col, std::string_view text, std::optional<std::string_view> colour,
                      CodePage page) {
  screen_.write(row, col, text, attrOf(colour), page);
  cursor_.row = row;
  // The cap is cols(), one past the last column: on 80 columns, 10 bytes written at column 75
  // leave the cursor at 80, not 85.
  cursor_.col = static_cast<int>(std::min<long>(col + static_cast<long>(text.size()), screen_.cols()));
  changed();
}

void Console::write(std::string_view text, std::optional<std::string_view> colour) {
  writeAt(cursor_.row, cursor_.col, text, colour);
}

void Console::lineOut(std::string_view text) {
  int row = cursor_.row + 1;
  if (row > lastRow()) {
    screen_.scrollUp(colours_.standard());
    row = lastRow();
  }
  writeAt(row, 0, text);
}

void Console::setPos(int row, int col) {
  cursor_.row = std::clamp(row, 0, lastRow());
  cursor_.col = std::clamp(col, 0, lastCol() + 1);
  changed();
}

void Console::clear() {
  screen_.fill(0, 0, lastRow(), lastCol(), ' ', colours_.standard());
  cursor_.row = 0;
  cursor_.col = 0;
  changed();
}

void Console::clear(int top, int left, int bottom, int right) {
  screen_.fill(top, left, bottom, right, ' ', colours_.standard());
  changed();
}

void Console::box(int top, int left, int bottom, int right, std::string_view frame,
                  std::optional<std::string_view> colour) {
  std::uint8_t attr = attrOf(colour);
  // Positions missing from a short frame are drawn as blanks.
  auto ch = [&](std::size_t i) -> std::uint8_t {
    return i < frame.size() ? static_cast<std::uint8_t>(frame[i]) : ' ';
  };
  // Only a frame with a ninth character fills the interior; doubleBox() passes eight and so keeps
  // what is inside.
  if (frame.size() >= 9) screen_.fill(top + 1, left + 1, bottom - 1, right - 1, ch(8), attr);
  for (int c = left + 1; c < right; ++c) {
    screen_.put(top, c, ch(1), attr);
    screen_.put(bottom, c, ch(5), attr);
  }
  for (int r = top + 1; r < bottom; ++r) {
    screen_.put(r, left, ch(7), attr);
    screen_.put(r, right, ch(3), attr);
  }
  screen_.put(top, left, ch(0), attr);
  screen_.put(top, right, ch(2), attr);
  screen_.put(bottom, right, ch(4), attr);
  screen_.put(bottom, left, ch(6), attr);
  cursor_.row = std::clamp(top + 1, 0, lastRow());
  cursor_.col = std::clamp(left + 1, 0, lastCol());
  changed();
}

void Console::doubleBox(int top, int left, int bottom, int right, std::optional<std::string_view> colour) {
  box(top, left, bottom, right, std::string_view(kDoubleFrame, 8), colour);
}

std::string Console::saveRegion(int top, int left, int bottom, int right) const {
  return screen_.save(top, left, bottom, right);
}

void Console::restoreRegion(int top, int left, int bottom, int right, std::string_view saved) {
  screen_.restore(top, left, bottom, right, saved);
  changed();
}

std::string Console::setColour(std::optional<std::string_view> setting) {
  // Taken before apply(), and it names all the entries, so passing the returned text back later
  // restores the whole table.
  std::string before = colours_.text();
  if (setting) colours_.apply(*setting);
  return before;
}

void Console::setBlink(bool on) {
  if (blink_ == on) return;
  blink_ = on;
  changed();
}

int Console::setCursorShape(int shape) {
  int before = cursor_.shape;
  cursor_.shape = std::clamp(shape, 0, 3);
  // Compared after clamping: asking for shape 7 when it is already 3 presents nothing.
  if (before != cursor_.shape) changed();
  return before;
}

void Console::beginUpdate() { ++updateDepth_; }

void Console::endUpdate() {
  // The first test keeps an unmatched call from taking the count below zero.
  if (updateDepth_ > 0 && --updateDepth_ == 0) flush();
}

int Console::keyWait(std::optional<double> seconds) {
  int key = 0;
  if (!typeAhead_.empty()) {
    key = typeAhead_.front();
    typeAhead_.pop_front();
  } else {
    // Inside a buffered update the wait goes on with the earlier picture still showing.
    if (updateDepth_ == 0) flush();
    key = keyboard_.read(seconds ? std::max(*seconds, 0.0) : 0.0);
  }
  // The buffer takes the new size first, then the cursor is pulled inside it, and only then is the
  // result shown: with 25 rows, a cursor on row 49 moves to row 24. The code is returned even when
  // the display reports no new size, but resized_ is then left as it was.
  if (key == keys::kResize) {
    int rows = 0, cols = 0;
    if (display_.resized(rows, cols)) {
      screen_.resize(rows, cols);
      cursor_.row = std::min(cursor_.row, lastRow());
      cursor_.col = std::min(cursor_.col, lastCol());
      resized_ = true;
      if (updateDepth_ == 0) flush();
    }
    return key;  // not a key the program pressed: not the last key
  }
  if (key != 0) lastKey_ = key;
  return key;
}

void Console::stuffKeys(std::initializer_list<int> keys) {
  typeAhead_.assign(keys.begin(), keys.end());
}

void Console::stuffKeys(const std::deque<int>& keys) { typeAhead_ = keys; }

void Console::tone(int frequency, double ticks) {
  // Nine ticks make half a second. The display gets the length, but sleep() is what holds the
  // caller for that time.
  double seconds = std::max(ticks, 0.0) / 18.0;
  display_.tone(frequency, seconds);
  clock_.sleep(seconds);
}

}  // namespace kuvo::console
