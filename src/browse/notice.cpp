/*
 * Paints one notice over the bottom row and remembers the cells beneath it, so that clear() can
 * put them back.
 */
#include "browse/notice.h"

#include <algorithm>

#include "platform/codepage/cp437.h"

namespace kuvo {

void Notice::show(const std::string& text, const std::string& full) {
  keep(full.empty() ? text : full);
  console::Console& con = env_.con;
  const int row = env_.set.nMaxRow;
  // A second show() before clear() must not save again: the saved cells would then hold the first
  // notice instead of what lay under it.
  if (!shown_) saved_ = con.saveRegion(row, 0, row, env_.set.nMaxCol);
  std::string line = codepage::cp437::fromUtf8(text);
  line.resize(static_cast<std::size_t>(env_.set.nMaxCol + 1), ' ');
  con.writeAt(row, 0, line, env_.set.cClrPrompt);
  shown_ = true;
}

void Notice::keep(const std::string& text) {
  // Told again (a refusal that repeats its reason): said once at the end.
  if (std::find(told_.begin(), told_.end(), text) == told_.end()) told_.push_back(text);
}

void Notice::clear() {
  if (!shown_) return;
  const int row = env_.set.nMaxRow;
  env_.con.restoreRegion(row, 0, row, env_.set.nMaxCol, saved_);
  shown_ = false;
}

}  // namespace kuvo
