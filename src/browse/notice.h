// A line for the user on the bottom row, in place of the key help until
// the next key: what the table or its index has to say (a change a
// stopped program left half done and that was finished, an index that
// disagrees with the table), or why a change was not stored (a full
// disk). The frame around the grid stays as it is. Everything told is also
// kept for standard error at the end of the session.
#pragma once

#include <string>
#include <vector>

#include "tui/env.h"

namespace kuvo {

class Notice {
 public:
  explicit Notice(Env& env) : env_(env) {}

  // Shows `text` (cut to the screen's width) until clear(); `full`, when
  // given, is what standard error gets in its place.
  void show(const std::string& text, const std::string& full = {});
  // Keeps `text` for standard error only, not shown (once).
  void keep(const std::string& text);
  // Puts the bottom row back as it was.
  void clear();
  bool shown() const { return shown_; }
  const std::vector<std::string>& told() const { return told_; }

 private:
  Env& env_;
  std::string saved_;
  bool shown_ = false;
  std::vector<std::string> told_;
};

}  // namespace kuvo
