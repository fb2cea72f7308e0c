// What the browse functions work on: the console and settings, the open
// table, and the field reader's settings.
#pragma once

#include <any>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "browse/notice.h"
#include "platform/grid/browse.h"
#include "platform/reader/reader_settings.h"
#include "platform/dbf/table.h"
#include "tui/env.h"

namespace kuvo {

struct Context {
  Env& env;
  table::Table& table;
  reader::ReaderSettings& reader;
  // Called after every key the browse handles (tests check invariants).
  std::function<void(grid::Browse&)> afterKey = {};
  // The code page of the table's text: how its bytes are shown, and which
  // bytes typed letters become.
  codepage::CodePage textPage = codepage::kCodePage437;
  // A move was refused because another program kept the index locked:
  // the grid did not run into an end of the table.
  bool moveRefused = false;
  // Where what the user must be told goes (the bottom row); none in tests
  // that do not look.
  Notice* notice = nullptr;
  // Draws everything around the grid again (the desk, the title, the key
  // line) at the console's present size, after the terminal changed size.
  std::function<void()> redrawFrame = {};
  // What the bottom row says while an index is stale (empty: none is).
  std::string staleNotice;
  // Said once on the bottom row when the browse starts: the line, and the
  // full text for standard error.
  std::vector<std::pair<std::string, std::string>> notesAtStart;
  // Tells the user `text` (when there is a notice line); `full`, when
  // given, goes to standard error after the session in its place.
  void tell(const std::string& text, const std::string& full = {}) const {
    if (notice) notice->show(text, full);
  }
};

// The past-the-end-allowed flag kept in the grid's cargo slot.
inline bool pastEndAllowed(const grid::Browse& b) {
  const bool* flag = std::any_cast<bool>(&b.cargo);
  return flag && *flag;
}
inline void setPastEndAllowed(grid::Browse& b, bool on) { b.cargo = on; }

}  // namespace kuvo
