/*
 * Keeps the screen as one row-major vector, with cell (r, c) at r * cols_ + c. Writers clip to the
 * buffer before they index, while rowText and at index unchecked and need a valid row. save
 * flattens a rectangle into bytes and restore needs the same rectangle again, since the bytes
 * carry no dimensions.
 */
#include "screen_buffer.h"

#include <algorithm>

namespace kuvo::console {

ScreenBuffer::ScreenBuffer(int rows, int cols)
    : rows_(std::max(rows, 1)), cols_(std::max(cols, 1)), cells_(static_cast<std::size_t>(rows_) * cols_) {}

void ScreenBuffer::resize(int rows, int cols) {
  // Copied cell by cell into a new buffer, because a changed column count moves the index of every
  // cell below row 0.
  ScreenBuffer bigger(rows, cols);
  for (int r = 0; r < std::min(rows_, bigger.rows_); ++r)
    for (int c = 0; c < std::min(cols_, bigger.cols_); ++c) bigger.cells_[r * bigger.cols_ + c] = at(r, c);
  *this = std::move(bigger);
}

void ScreenBuffer::put(int row, int col, std::uint8_t ch, std::uint8_t attr, CodePage page) {
  if (contains(row, col)) cells_[row * cols_ + col] = {ch, attr, page};
}

void ScreenBuffer::write(int row, int col, std::string_view text, std::uint8_t attr, CodePage page) {
  if (row < 0 || row >= rows_) return;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A negative col drops leading bytes: "abcd" at col -2 puts 'c' in column 0.
    long c = static_cast<long>(col) + static_cast<long>(i);
    if (c >= cols_) break;
    if (c >= 0) cells_[row * cols_ + c] = {static_cast<std::uint8_t>(text[i]), attr, page};
  }
}

void ScreenBuffer::fill(int top, int left, int bottom, int right, std::uint8_t ch, std::uint8_t attr) {
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, rows_ - 1);
  right = std::min(right, cols_ - 1);
  // A rectangle wholly outside, or inverted, leaves these loops empty. Filled cells return to page
  // 437.
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) cells_[r * cols_ + c] = {ch, attr};
}

void ScreenBuffer::scrollUp(std::uint8_t attr) {
  // The ranges overlap, which a forward move allows because the destination starts first.
  std::move(cells_.begin() + cols_, cells_.end(), cells_.begin());
  std::fill(cells_.end() - cols_, cells_.end(), Cell{' ', attr});
}

std::string ScreenBuffer::save(int top, int left, int bottom, int right) const {
  std::string out, pages;
  if (bottom < top || right < left) return out;
  out.reserve(static_cast<std::size_t>(bottom - top + 1) * (right - left + 1) * 2);
  bool otherPages = false;
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) {
      Cell cell = contains(r, c) ? at(r, c) : Cell{};
      out += static_cast<char>(cell.ch);
      out += static_cast<char>(cell.attr);
      pages += static_cast<char>(cell.page);
      otherPages = otherPages || cell.page != kCodePage437;
    }
  // Six cells take 12 bytes when all are page 437, otherwise 18.
  if (otherPages) out += pages;
  return out;
}

void ScreenBuffer::restore(int top, int left, int bottom, int right, std::string_view saved) {
  if (bottom < top || right < left) return;
  const std::size_t cells = static_cast<std::size_t>(bottom - top + 1) * static_cast<std::size_t>(right - left + 1);
  // Length alone tells the two forms apart, so a value cut below three bytes per cell restores as
  // 437.
  const bool withPages = saved.size() >= 3 * cells;
  std::size_t i = 0, n = 0;
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c, ++n) {
      if (i + 2 > saved.size()) return;
      const CodePage page = withPages ? static_cast<CodePage>(saved[2 * cells + n]) : kCodePage437;
      // put drops cells off the buffer, but i and n still advance, so later cells stay aligned.
      put(r, c, static_cast<std::uint8_t>(saved[i]), static_cast<std::uint8_t>(saved[i + 1]), page);
      i += 2;
    }
}

std::string ScreenBuffer::rowText(int row) const {
  std::string out;
  for (int c = 0; c < cols_; ++c) out += static_cast<char>(at(row, c).ch);
  return out;
}

}  // namespace kuvo::console
