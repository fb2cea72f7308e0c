/*
 * Finds the browse's current cell by its colour attributes and reads its text and heading off the
 * same screen columns. The waiting helpers send keys, then poll the screen, cursor or bell count
 * until the expected state shows, and return what waitUntil reports.
 */
#include "e2e/browse_screen.h"

#include "platform/codepage/cp437.h"

namespace kuvo::testing {
namespace {

std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(' ');
  // An all-blank span has no first character, and substr would throw on npos.
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

bool highlighted(std::uint8_t attr) { return attr == 0x31 || attr == 0x41; }

}  // namespace

std::string screenSpan(const PtyProgram& p, int row, int from, int to) {
  std::string out;
  for (int c = from; c < to; ++c) codepage::cp437::appendUtf8(out, p.charAt(row, c));
  return out;
}

CurrentCell currentCell(const PtyProgram& p) {
  CurrentCell cell;
  // The break leaves only the inner loop; the row test in the condition ends the outer one.
  for (int r = kFirstGridRow; r <= kLastGridRow && cell.row < 0; ++r)
    for (int c = kGridLeft; c <= kGridRight; ++c)
      if (highlighted(p.attrAt(r, c))) {
        cell.row = r;
        cell.col = c;
        break;
      }
  if (cell.row < 0) return cell;
  // `end` stops one past the highlight: columns 14 to 25 give end 26 and width 12.
  int end = cell.col;
  while (end <= kGridRight && highlighted(p.attrAt(cell.row, end))) ++end;
  cell.width = end - cell.col;
  cell.text = trimmed(screenSpan(p, cell.row, cell.col, end));
  // The heading is cut to the highlight's columns, so one wider than the cell comes back
  // shortened.
  cell.heading = trimmed(screenSpan(p, 2, cell.col, end));
  return cell;
}

bool waitForBrowse(PtyProgram& p, double seconds) {
  // The bottom row holds the key help, or at the start the line naming the
  // table's indexes beside it that were not named (until the first key).
  return p.waitUntil(
      [&] {
        const std::string bottom = p.row(24);
        return currentCell(p).row >= 0 && (bottom.find("F1:") != std::string::npos ||
                                           bottom.find("al costat de la taula i no") != std::string::npos ||
                                           bottom.find("junto a la tabla y no") != std::string::npos);
      },
      seconds);
}

bool moveToColumn(PtyProgram& p, const char* keys, const std::string& heading) {
  p.send(keys);
  return p.waitUntil([&] { return currentCell(p).heading == heading; });
}

bool sendAndWaitForEdit(PtyProgram& p, const char* keys, bool editing) {
  p.send(keys);
  // The browse hides the cursor; an edit shows it where the typing goes.
  return p.waitUntil([&] { return p.cursorVisible() == editing && (editing || currentCell(p).row >= 0); });
}

bool sendAndWaitForBells(PtyProgram& p, const char* keys, int bells) {
  // Counted before the keys go out, so that a quick tone still counts towards the target: after 2
  // tones, waiting for 1 more means reaching 3.
  const int target = p.bells() + bells;
  p.send(keys);
  return p.waitUntil([&] { return p.bells() >= target; });
}

bool sendAndWaitForText(PtyProgram& p, const char* keys, const std::string& utf8, bool shown) {
  p.send(keys);
  return p.waitUntil([&] { return (p.screenText().find(utf8) != std::string::npos) == shown; });
}

}  // namespace kuvo::testing
