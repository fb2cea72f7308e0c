// A memo's text as the memo window edits it: the bytes (in the table's code
// page, lines ending in CR LF), a cursor that is an offset into them, and
// the text wrapped at word boundaries into lines of the window's width.
// Pure: the window draws what this says.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kuvo {

class MemoText {
 public:
  MemoText(std::string text, int width);

  const std::string& text() const { return text_; }
  std::size_t cursor() const { return cursor_; }
  int width() const { return width_; }

  // One line of the wrapped text: where it starts in the text and how many
  // bytes it shows (without its line end or the blank it wrapped at).
  struct Line {
    std::size_t start;
    std::size_t length;
  };
  // Every line, at least one.
  const std::vector<Line>& lines() const { return lines_; }
  // The line and column the cursor stands on.
  int cursorLine() const;
  int cursorColumn() const;

  // Editing at the cursor. A line end is CR LF; the cursor never stands
  // between its two bytes.
  void insert(char byte);
  void newLine();
  void backspace();
  void deleteForward();

  void left();
  void right();
  // One line up or down (`count` lines: a page), keeping the column as
  // far as the line allows.
  void up(int count = 1);
  void down(int count = 1);
  void home();  // start of the line
  void end();   // end of the line
  void top();   // start of the text
  void bottom();

 private:
  void wrap();
  void moveToLine(int line, int column);

  std::string text_;
  int width_;
  std::size_t cursor_ = 0;
  std::vector<Line> lines_;
};

}  // namespace kuvo
