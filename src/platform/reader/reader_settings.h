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
  // Told why a value could not be stored when it is more than a refusal
  // (a full disk, a damaged file): the read then stays on the field.
  std::function<void(const std::string& why)> onFailure;
};

}  // namespace kuvo::reader
