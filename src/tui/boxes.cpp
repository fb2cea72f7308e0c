/*
 * Draws boxes that look raised or sunken on a text console and shows a button press by swapping
 * their light and dark edges. BOXOPEN saves the screen beneath and returns the record that the
 * other calls work from; BOXCLOSE puts that screen back. Overlapping boxes must be closed in the
 * reverse order of opening, or an old copy of one is restored over the other.
 */
#include "tui/boxes.h"

#include <algorithm>
#include <cctype>

namespace kuvo {
namespace {

constexpr char kTopLeft = '\xDA', kHorizontal = '\xC4', kTopRight = '\xBF', kVertical = '\xB3',
               kBottomLeft = '\xC0', kBottomRight = '\xD9';

std::string normalised(std::string_view colour) {
  std::string s(colour);
  // For a blank string both searches find nothing: this erase empties it, and the next starts at
  // npos + 1, which is 0, so the result is "".
  s.erase(0, s.find_first_not_of(' '));
  s.erase(s.find_last_not_of(' ') + 1);
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

void MESSAGE(Env& env, int row, int col, std::string_view text, std::optional<std::string_view> colour) {
  env.con.setPos(row, col);
  env.con.writeAt(row, col, text, colour);
}

void DELAY(Env& env, double seconds) {
  const double start = env.con.clockSeconds();
  for (;;) {
    double now = env.con.clockSeconds();
    double elapsed = now - start;
    // From 86399.9 to 0.1 the difference is -86399.8, corrected to 0.2. Only one midnight can be
    // made up for, so the wait must be shorter than a day.
    if (elapsed < 0) elapsed += 86400.0;  // the clock started again at midnight
    if (elapsed + 1e-6 >= seconds) return;  // the clock counts in hundredths
    env.con.clock().sleep(0.01);
  }
}

void BOX3D(Env& env, int top, int left, int bottom, int right, bool raised, std::optional<std::string_view> colour) {
  const int row = env.con.row(), col = env.con.col();
  std::string code;
  if (colour) {
    code = std::string(*colour);
  } else {
    std::string setting = env.con.setColour();
    std::string standard = setting.substr(0, setting.find(','));
    auto slash = standard.find('/');
    // Without a colour the box takes the background of the current standard colour: "W/B,N/W"
    // gives "W/B", then "B". A setting without a slash is used whole.
    code = slash == std::string::npos ? standard : standard.substr(slash + 1);
  }
  const std::string light = code + "+/" + code, dark = "N/" + code;
  // The first colour goes to the left and top edges, the second to the right and bottom, so
  // swapping them turns the box from raised to sunken.
  const std::string& first = raised ? light : dark;
  const std::string& second = raised ? dark : light;
  // Held at zero for a narrow box, since a negative number cast to size_t would ask for a huge
  // string. Columns 10 to 20 give 9 cells between the corners.
  const auto width = static_cast<std::size_t>(std::max(right - left - 1, 0));
  env.con.beginUpdate();
  MESSAGE(env, bottom, left, std::string(1, kBottomLeft), first);
  MESSAGE(env, top, left, std::string(1, kTopLeft) + std::string(width, kHorizontal), first);
  for (int r = top + 1; r <= bottom - 1; ++r) MESSAGE(env, r, left, std::string(1, kVertical), first);
  MESSAGE(env, top, right, std::string(1, kTopRight), second);
  MESSAGE(env, bottom, left + 1, std::string(width, kHorizontal) + kBottomRight, second);
  for (int r = top + 1; r <= bottom - 1; ++r) MESSAGE(env, r, right, std::string(1, kVertical), second);
  env.con.endUpdate();
  // Each MESSAGE moves the cursor, so the caller's position is put back.
  env.con.setPos(row, col);
}

BoxRecord BOXOPEN(Env& env, int top, int left, int bottom, int right, std::string_view colour,
                  std::optional<double> delay) {
  BoxRecord box;
  // Saved before anything is drawn, or BOXCLOSE would bring back the box itself.
  box.saved = env.con.saveRegion(top, left, bottom, right);
  box.top = top;
  box.left = left;
  box.bottom = bottom;
  box.right = right;
  box.colour = normalised(colour);
  // A missing, zero or negative delay becomes 0.6 seconds.
  box.delay = delay && *delay > 0 ? *delay : 0.6;
  env.con.box(top, left, bottom, right, std::string(9, ' '), box.colour + "/" + box.colour);
  BOX3D(env, top, left, bottom, right, true, box.colour);
  return box;
}

void BOXPUSH(Env& env, const BoxRecord& box) {
  BOX3D(env, box.top, box.left, box.bottom, box.right, false, box.colour);
  DELAY(env, box.delay);
  BOX3D(env, box.top, box.left, box.bottom, box.right, true, box.colour);
}

void BOXTURN(Env& env, const BoxRecord& box, bool raised) {
  BOX3D(env, box.top, box.left, box.bottom, box.right, raised, box.colour);
}

void BOXDELETE(Env& env, const BoxRecord& box) {
  BOX3D(env, box.top, box.left, box.bottom, box.right, false, box.colour);
  DELAY(env, box.delay);
  // The new record would hold the sunken box as its saved screen, so the caller's own record
  // remains the one to close with.
  BOXOPEN(env, box.top, box.left, box.bottom, box.right, box.colour, box.delay);  // its record is dropped
}

void BOXCLOSE(Env& env, const BoxRecord& box) {
  env.con.restoreRegion(box.top, box.left, box.bottom, box.right, box.saved);
}

}  // namespace kuvo
