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
  // A change of the terminal's size ends the read, returning keys::kResize
  // with what was typed stored (a prompt at the screen's edge is then
  // opened anew with it); otherwise the read goes on with its buffer.
  bool endOnResize = false;
};

}  // namespace kuvo::reader
