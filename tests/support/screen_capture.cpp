/*
 * Copies a console's screen into a ScreenShot and compares such copies with expected rows.
 * ScreenShot::of keeps the raw code page bytes, and text converts them to UTF-8 only when asked,
 * so columns are counted in cells and not in UTF-8 bytes. The two comparisons gather differences
 * in a stream and succeed when it stays empty. CapturingKeyboard takes the shots while the program
 * under test runs.
 */
#include "support/screen_capture.h"

#include <sstream>

#include "platform/codepage/cp437.h"

namespace kuvo::testing {

ScreenShot ScreenShot::of(const console::Console& con) {
  ScreenShot shot;
  // lastRow and lastCol are the last valid indexes, hence the <= in both loops.
  for (int r = 0; r <= con.lastRow(); ++r) {
    shot.rows.push_back(con.screen().rowText(r));
    std::vector<std::uint8_t> a;
    for (int c = 0; c <= con.lastCol(); ++c) a.push_back(con.screen().at(r, c).attr);
    shot.attrs.push_back(std::move(a));
  }
  shot.cursorShape = con.cursorShape();
  shot.blink = con.blink();
  return shot;
}

std::string ScreenShot::text(int r, int col, int count) const {
  const std::string& row = rows.at(static_cast<std::size_t>(r));
  // A column at or past the row's end gives an empty string, where substr would throw for one past
  // the end. A row that doesn't exist still throws, through at.
  if (static_cast<std::size_t>(col) >= row.size()) return {};
  const std::size_t n = count < 0 ? std::string::npos : static_cast<std::size_t>(count);
  return codepage::cp437::toUtf8(row.substr(static_cast<std::size_t>(col), n));
}

::testing::AssertionResult screenRowsAre(const ScreenShot& shot, int first, const std::vector<std::string>& expected) {
  std::ostringstream diff;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const int r = first + static_cast<int>(i);
    std::string want = expected[i];
    const std::string got = shot.text(r);
    // Pad the expected row with blanks to the screen's width, counting characters.
    std::size_t chars = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so "é" (C3 A9) counts as
    // one character and is padded as one cell.
    for (unsigned char c : want)
      if ((c & 0xC0) != 0x80) ++chars;
    if (chars < shot.rows.at(static_cast<std::size_t>(r)).size())
      want.append(shot.rows[static_cast<std::size_t>(r)].size() - chars, ' ');
    if (got != want) diff << "\n  row " << r << "\n    want |" << want << "|\n    got  |" << got << "|";
  }
  if (diff.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the screen differs:" << diff.str();
}

::testing::AssertionResult screenAttrsAre(const ScreenShot& shot, int first, const std::vector<std::string>& expected,
                                          const std::map<char, std::uint8_t>& legend) {
  std::ostringstream diff;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const int r = first + static_cast<int>(i);
    for (std::size_t c = 0; c < expected[i].size(); ++c) {
      const char letter = expected[i][c];
      if (letter == '.') continue;
      // A letter that is neither '.' nor in the legend makes at throw, so a typing error in a
      // test's pattern isn't taken for a match.
      const auto want = legend.at(letter);
      const auto got = shot.attr(r, static_cast<int>(c));
      if (got != want) {
        diff << "\n  row " << r << ", column " << c << ": want 0x" << std::hex << int(want) << " ('" << letter
             << "'), got 0x" << int(got) << std::dec;
        break;
      }
    }
  }
  if (diff.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the colours differ:" << diff.str();
}

int CapturingKeyboard::read(double timeoutSeconds) {
  // A timeout of zero or less is a poll and goes straight to the inner keyboard. For a wait, the
  // shot comes first, so it shows the screen as it stood before the action or the next key could
  // change it.
  if (timeoutSeconds > 0 && con_ != nullptr) {
    shots.push_back(ScreenShot::of(*con_));
    if (onWait_) onWait_(timeoutSeconds);
  }
  return inner_.read(timeoutSeconds);
}

}  // namespace kuvo::testing
