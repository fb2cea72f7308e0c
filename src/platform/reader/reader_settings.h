// Settings of the field reader that outlive one read: the scoreboard
// (status indicator on the top row), whether Up and Down end a read,
// insert mode, and the handlers bound to keys.
#pragma once

#include <functional>
#include <map>

namespace kuvo::reader {

struct ReaderSettings {
  bool scoreboard = true;
  bool exitOnArrow = false;
  bool insertMode = false;
  std::map<int, std::function<void()>> keyHandlers;
};

}  // namespace kuvo::reader
