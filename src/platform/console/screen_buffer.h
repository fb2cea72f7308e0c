// A rectangle of cells: a byte, its code page (437 unless the byte is a
// table's text) and an attribute byte each.
// Coordinates count from 0; writes outside the buffer are clipped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codepage/code_pages.h"

namespace kuvo::console {

// A cell's code page is one of the code-page part's; the screen's own
// texts are 437.
using codepage::CodePage;
using codepage::kCodePage437;

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  CodePage page = kCodePage437;
  bool operator==(const Cell&) const = default;
};

class ScreenBuffer {
 public:
  ScreenBuffer(int rows, int cols);

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  bool contains(int row, int col) const { return row >= 0 && row < rows_ && col >= 0 && col < cols_; }

  const Cell& at(int row, int col) const { return cells_[row * cols_ + col]; }
  void put(int row, int col, std::uint8_t ch, std::uint8_t attr, CodePage page = kCodePage437);
  // Writes bytes from (row, col) along the row, clipped at its end.
  void write(int row, int col, std::string_view text, std::uint8_t attr, CodePage page = kCodePage437);
  void fill(int top, int left, int bottom, int right, std::uint8_t ch, std::uint8_t attr);
  // A buffer of the new size: the cells that still fit kept where they
  // were, new ones blank.
  void resize(int rows, int cols);
  // Moves rows 1..last up by one and blanks the last row.
  void scrollUp(std::uint8_t attr);

  // Saved-region value: two bytes per cell (character, attribute), cells
  // left to right, rows top to bottom, and, when a cell holds a byte of
  // another code page than 437, one more byte per cell after them with
  // each cell's code page. Cells off the buffer save as blanks in
  // attribute 7 and restore as nothing.
  std::string save(int top, int left, int bottom, int right) const;
  // Writes back a saved-region value; a short value restores what it holds.
  void restore(int top, int left, int bottom, int right, std::string_view saved);

  // The characters of one row (for tests and messages).
  std::string rowText(int row) const;

 private:
  int rows_;
  int cols_;
  std::vector<Cell> cells_;
};

}  // namespace kuvo::console
