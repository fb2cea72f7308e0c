// A memo's text as the memo window edits it: the bytes (in the table's code
// page), a cursor that is an offset into them, and the text wrapped at word
// boundaries into lines of the window's width. CR LF and LF alone both end
// a line; a tab shows as blanks to the next tab stop (every 8 columns), so
// columns on the screen are not offsets into the bytes. The bytes are
// never changed but by the editing calls. Pure: the window draws what this
// says.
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
  // Wrapped anew at `width`, the cursor kept on its byte.
  void setWidth(int width);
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
  // Line `index` as the window shows it: its tabs turned into blanks.
  std::string shownLine(std::size_t index) const;
  // The line and column the cursor stands on.
  int cursorLine() const;
  int cursorColumn() const;

  // Editing at the cursor. A new line end is CR LF, or LF alone in a memo
  // whose lines end so; the cursor never stands between CR and LF.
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
  // The length of the line end at `at` / just before `at` (2, 1 or 0).
  std::size_t lineEndAt(std::size_t at) const;
  std::size_t lineEndBefore(std::size_t at) const;
  // The column after `byte` shown at `column`.
  std::size_t advance(std::size_t column, char byte) const;

  std::string text_;
  int width_;
  std::size_t cursor_ = 0;
  std::vector<Line> lines_;
  std::string lineEnd_;
};

}  // namespace kuvo
