#include "browse/memo_text.h"

#include <algorithm>

namespace kuvo {
namespace {

constexpr std::size_t kTabStop = 8;

}  // namespace

MemoText::MemoText(std::string text, int width) : text_(std::move(text)), width_(std::max(width, 1)) {
  // A memo whose lines end in LF alone gets LF for new lines too.
  lineEnd_ = text_.find('\n') != std::string::npos && text_.find("\r\n") == std::string::npos ? "\n" : "\r\n";
  wrap();
}

void MemoText::setWidth(int width) {
  width_ = std::max(width, 1);
  wrap();
}

std::size_t MemoText::lineEndAt(std::size_t at) const {
  if (at >= text_.size()) return 0;
  if (text_[at] == '\n') return 1;
  if (text_[at] == '\r' && at + 1 < text_.size() && text_[at + 1] == '\n') return 2;
  return 0;
}

std::size_t MemoText::lineEndBefore(std::size_t at) const {
  if (at >= 2 && text_.compare(at - 2, 2, "\r\n") == 0) return 2;
  if (at >= 1 && text_[at - 1] == '\n') return 1;
  return 0;
}

std::size_t MemoText::advance(std::size_t column, char byte) const {
  const auto width = static_cast<std::size_t>(width_);
  if (byte != '\t') return column + 1;
  return std::min((column / kTabStop + 1) * kTabStop, std::max(width, column + 1));
}

void MemoText::wrap() {
  lines_.clear();
  const auto width = static_cast<std::size_t>(width_);
  std::size_t at = 0;
  for (;;) {
    // One paragraph: up to the next line end.
    std::size_t paragraphEnd = at;
    while (paragraphEnd < text_.size() && lineEndAt(paragraphEnd) == 0) ++paragraphEnd;
    std::size_t start = at;
    do {
      // As many bytes as fit the width, tabs taking their columns; then
      // back to the last blank that lets the line fit, or a word longer
      // than the line cut at the width.
      std::size_t column = 0, end = start;
      while (end < paragraphEnd && advance(column, text_[end]) <= width) column = advance(column, text_[end++]);
      if (end == start && end < paragraphEnd) ++end;  // a line shows at least one byte
      std::size_t length = end - start, next = end;
      if (end < paragraphEnd) {
        for (std::size_t blank = end; blank > start; --blank) {
          if (text_[blank] == ' ' || text_[blank] == '\t') {
            length = blank - start;
            next = blank + 1;
            break;
          }
        }
      }
      lines_.push_back({start, length});
      start = next;
    } while (start < paragraphEnd);
    const std::size_t ending = lineEndAt(paragraphEnd);
    if (ending == 0) break;
    at = paragraphEnd + ending;
    if (at == text_.size()) {
      lines_.push_back({at, 0});  // the text ends with a line end: an empty last line
      break;
    }
  }
  if (lines_.empty()) lines_.push_back({0, 0});
}

std::string MemoText::shownLine(std::size_t index) const {
  std::string shown;
  if (index >= lines_.size()) return shown;
  const Line& line = lines_[index];
  for (std::size_t i = line.start; i < line.start + line.length; ++i) {
    if (text_[i] == '\t') shown.resize(advance(shown.size(), '\t'), ' ');
    else shown += text_[i];
  }
  return shown;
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
  std::size_t column = 0;
  for (std::size_t i = line.start; i < cursor_ && i < line.start + line.length; ++i) column = advance(column, text_[i]);
  if (cursor_ > line.start + line.length) ++column;  // after the blank the line wrapped at
  return static_cast<int>(std::min(column, static_cast<std::size_t>(width_)));
}

void MemoText::moveToLine(int line, int column) {
  line = std::clamp(line, 0, static_cast<int>(lines_.size()) - 1);
  const Line& l = lines_[static_cast<std::size_t>(line)];
  // The last byte of the line that starts at or before the column.
  std::size_t at = l.start, shown = 0;
  const auto wanted = static_cast<std::size_t>(std::max(column, 0));
  while (at < l.start + l.length && advance(shown, text_[at]) <= wanted) shown = advance(shown, text_[at++]);
  cursor_ = at;
}

void MemoText::insert(char byte) {
  text_.insert(cursor_, 1, byte);
  ++cursor_;
  wrap();
}

void MemoText::newLine() {
  text_.insert(cursor_, lineEnd_);
  cursor_ += lineEnd_.size();
  wrap();
}

void MemoText::backspace() {
  if (cursor_ == 0) return;
  const std::size_t n = std::max<std::size_t>(lineEndBefore(cursor_), 1);
  text_.erase(cursor_ - n, n);
  cursor_ -= n;
  wrap();
}

void MemoText::deleteForward() {
  if (cursor_ >= text_.size()) return;
  const std::size_t n = std::max<std::size_t>(lineEndAt(cursor_), 1);
  text_.erase(cursor_, n);
  wrap();
}

void MemoText::left() {
  if (cursor_ == 0) return;
  cursor_ -= std::max<std::size_t>(lineEndBefore(cursor_), 1);
}

void MemoText::right() {
  if (cursor_ >= text_.size()) return;
  cursor_ += std::max<std::size_t>(lineEndAt(cursor_), 1);
}

void MemoText::up(int count) { moveToLine(cursorLine() - count, cursorColumn()); }
void MemoText::down(int count) { moveToLine(cursorLine() + count, cursorColumn()); }
void MemoText::home() { moveToLine(cursorLine(), 0); }
void MemoText::end() { moveToLine(cursorLine(), width_); }
void MemoText::top() { cursor_ = 0; }
void MemoText::bottom() { cursor_ = text_.size(); }

}  // namespace kuvo
