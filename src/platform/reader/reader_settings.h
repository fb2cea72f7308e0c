// Settings of the field reader that outlive one read: the scoreboard
// (status indicators on the top row), whether Up and Down end a read, and
// insert mode.
#pragma once

namespace kuvo::reader {

struct ReaderSettings {
  bool scoreboard = true;
  bool exitOnArrow = false;
  bool insertMode = false;
};

}  // namespace kuvo::reader
