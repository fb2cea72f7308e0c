#include "browse/memo_text.h"

#include <algorithm>

namespace kuvo {

MemoText::MemoText(std::string text, int width) : text_(std::move(text)), width_(std::max(width, 1)) { wrap(); }

void MemoText::wrap() {
  lines_.clear();
  const auto width = static_cast<std::size_t>(width_);
  std::size_t at = 0;
  for (;;) {
    // One paragraph: up to the next line end.
    std::size_t end = text_.find("\r\n", at);
    const std::size_t paragraphEnd = end == std::string::npos ? text_.size() : end;
    std::size_t start = at;
    do {
      std::size_t length = paragraphEnd - start;
      std::size_t next = paragraphEnd;
      if (length > width) {
        // Break after the last blank that lets the line fit; a word longer
        // than the line is cut at the width.
        const std::size_t blank = text_.rfind(' ', start + width);
        if (blank != std::string::npos && blank >= start && blank < start + width + 1 && blank > start) {
          length = blank - start;
          next = blank + 1;
        } else {
          length = width;
          next = start + width;
        }
      }
      lines_.push_back({start, length});
      start = next;
    } while (start < paragraphEnd);
    if (end == std::string::npos) break;
    at = end + 2;
    if (at == text_.size()) {
      lines_.push_back({at, 0});  // the text ends with a line end: an empty last line
      break;
    }
  }
  if (lines_.empty()) lines_.push_back({0, 0});
}

int MemoText::cursorLine() const {
  // The last line starting at or before the cursor; at a wrap point the
  // cursor belongs to the line that starts there.
  int found = 0;
  for (std::size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].start <= cursor_) found = static_cast<int>(i);
  return found;
}

int MemoText::cursorColumn() const {
  const Line& line = lines_[static_cast<std::size_t>(cursorLine())];
  return static_cast<int>(std::min(cursor_ - line.start, static_cast<std::size_t>(width_)));
}

void MemoText::moveToLine(int line, int column) {
  line = std::clamp(line, 0, static_cast<int>(lines_.size()) - 1);
  const Line& l = lines_[static_cast<std::size_t>(line)];
  cursor_ = l.start + std::min(static_cast<std::size_t>(std::max(column, 0)), l.length);
}

void MemoText::insert(char byte) {
  text_.insert(cursor_, 1, byte);
  ++cursor_;
  wrap();
}

void MemoText::newLine() {
  text_.insert(cursor_, "\r\n");
  cursor_ += 2;
  wrap();
}

void MemoText::backspace() {
  if (cursor_ == 0) return;
  const std::size_t n = cursor_ >= 2 && text_.compare(cursor_ - 2, 2, "\r\n") == 0 ? 2 : 1;
  text_.erase(cursor_ - n, n);
  cursor_ -= n;
  wrap();
}

void MemoText::deleteForward() {
  if (cursor_ >= text_.size()) return;
  const std::size_t n = text_.compare(cursor_, 2, "\r\n") == 0 ? 2 : 1;
  text_.erase(cursor_, n);
  wrap();
}

void MemoText::left() {
  if (cursor_ == 0) return;
  cursor_ -= cursor_ >= 2 && text_.compare(cursor_ - 2, 2, "\r\n") == 0 ? 2 : 1;
}

void MemoText::right() {
  if (cursor_ >= text_.size()) return;
  cursor_ += text_.compare(cursor_, 2, "\r\n") == 0 ? 2 : 1;
}

void MemoText::up(int count) { moveToLine(cursorLine() - count, cursorColumn()); }
void MemoText::down(int count) { moveToLine(cursorLine() + count, cursorColumn()); }
void MemoText::home() { moveToLine(cursorLine(), 0); }
void MemoText::end() { moveToLine(cursorLine(), width_); }
void MemoText::top() { cursor_ = 0; }
void MemoText::bottom() { cursor_ = text_.size(); }

}  // namespace kuvo
