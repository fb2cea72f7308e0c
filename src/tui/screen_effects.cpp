/*
 * Clears, fills, shadows and animates the console, handling regions as strings of two bytes a
 * cell, character then attribute, row after row. CLS builds such a string for a pattern, ombra
 * reads characters out of a saved one, and star uses one to put the screen back. A colour or
 * cursor shape changed on the way is restored before the return. pausa hands over to star when no
 * key comes in time, and star draws positions, glyphs and colours from random, whose state in the
 * shared settings moves on with each call.
 */
#include "tui/screen_effects.h"

#include <array>
#include <cmath>
#include <vector>

#include "tui/colour_utils.h"

namespace kuvo {

void CLS(Env& env, std::optional<int> attribute, std::optional<std::string_view> pattern) {
  if (!pattern) {
    if (attribute) {
      CLR_PUSH(env, nToColor(*attribute));
      env.con.clear();
      CLR_POP(env);
    } else {
      env.con.clear();
    }
    return;
  }
  int attr = 0;
  if (attribute) {
    attr = *attribute;
  } else {
    std::string setting = env.con.setColour();
    // Only the pair before the first comma counts; without a comma, find gives npos and the whole
    // setting is taken.
    attr = ColorTon(setting.substr(0, setting.find(',')));
  }
  std::string unit;
  std::string_view fill = pattern->empty() ? std::string_view(" ") : *pattern;
  for (char c : fill) {
    unit += c;
    unit += static_cast<char>(attr & 0xFF);
  }
  // Rows 0-24 and columns 0-79 need 25 * 80 * 2 = 4000 bytes; a three-character pattern is a
  // 6-byte unit, so 666 repeats leave 4 bytes, two more cells. The pattern runs on across row
  // ends.
  const std::size_t total = static_cast<std::size_t>(env.set.nMaxRow + 1) * (env.set.nMaxCol + 1) * 2;
  const std::size_t count = total / unit.size();
  const std::size_t rest = total - count * unit.size();
  std::string buffer;
  buffer.reserve(total);
  for (std::size_t i = 0; i < count; ++i) buffer += unit;
  buffer += unit.substr(0, rest);
  env.con.restoreRegion(0, 0, env.set.nMaxRow, env.set.nMaxCol, buffer);
}

void ombra(Env& env, int top, int left, int bottom, int right, std::optional<std::string_view> colour, bool wide) {
  std::string shade = colour ? std::string(*colour) : env.con.isColour() ? "N+" : "W/N";
  const std::string before = env.con.setColour();
  const int last = wide ? right + 2 : right + 1;
  const std::string copy = env.con.saveRegion(top + 1, left + 2, bottom + 1, last);
  const int width = last - (left + 2) + 1;
  // The copy starts at (top + 1, left + 2). With left 10, right 20 and wide, a row is 11 cells, so
  // (top + 2, 21) is cell 11 + 9 = 20, byte 40.
  auto charAt = [&](int r, int c) { return copy[static_cast<std::size_t>(((r - top - 1) * width + (c - left - 2)) * 2)]; };
  env.con.setColour(shade);
  for (int r = top + 1; r <= bottom; ++r) {
    env.con.writeAt(r, right + 1, std::string(1, charAt(r, right + 1)));
    if (wide) env.con.writeAt(r, right + 2, std::string(1, charAt(r, right + 2)));
  }
  std::string bottomBand;
  for (int c = left + 2; c <= last; ++c) bottomBand += charAt(bottom + 1, c);
  env.con.writeAt(bottom + 1, left + 2, bottomBand);
  env.con.setColour(before);
}

int pausa(Env& env, int wait, std::optional<int> limit) {
  const int cap = limit && *limit != 0 ? *limit : 180;
  const int seconds = wait == 0 || wait > cap ? cap : wait;
  int key = env.con.keyWait(static_cast<double>(seconds));
  if (key == 0) star(env);
  return key;
}

int random(Env& env, std::optional<double> maximum) {
  const double max = maximum ? *maximum : 65535.0;
  if (!env.set.randomSeed) env.set.randomSeed = env.con.clockSeconds();
  // With seed 101, clock 203 and maximum 24, 20503 mod 25 gives 3, and the next seed is 206. The
  // seed keeps the fraction; only the result is cut to a whole number.
  double r = std::fmod(*env.set.randomSeed * env.con.clockSeconds(), max + 1.0);
  if (r < 0) r += max + 1.0;
  env.set.randomSeed = r + env.con.clockSeconds();
  return static_cast<int>(r);
}

namespace {

struct Star {
  int row, col;
  char glyph;
  const char* colour;
};

constexpr std::array<char, 4> kGlyphs = {'.', '\x07', '\xF9', '\xFA'};
constexpr std::array<const char*, 6> kStarColours = {"W/N", "BG+/N", "GR+/N", "W+/N", "BG/N", "GR/N"};

Star newStar(Env& env) {
  Star s{};
  s.row = random(env, env.set.nMaxRow);
  s.col = random(env, env.set.nMaxCol);
  // The bounds 3 and 5 are the last indexes of the two arrays and must change with their sizes.
  s.glyph = kGlyphs[static_cast<std::size_t>(random(env, 3))];
  s.colour = kStarColours[static_cast<std::size_t>(random(env, 5))];
  return s;
}

void draw(Env& env, const Star& s) { env.con.writeAt(s.row, s.col, std::string(1, s.glyph), s.colour); }

}  // namespace

void star(Env& env) {
  const std::string saved = env.con.saveRegion(0, 0, env.set.nMaxRow, env.set.nMaxCol);
  const std::string colour = env.con.setColour("W/N");
  const int shape = env.con.setCursorShape(0);
  env.con.clear();
  std::vector<Star> stars;
  // One star more than nMaxRow, so that random(env, nMaxRow) below can pick any index of the
  // vector.
  for (int i = 0; i <= env.set.nMaxRow; ++i) {
    stars.push_back(newStar(env));
    draw(env, stars.back());
  }
  for (;;) {
    if (env.con.keyWait(0.1) != 0) break;
    Star& s = stars[static_cast<std::size_t>(random(env, env.set.nMaxRow))];
    env.con.writeAt(s.row, s.col, " ");
    s = newStar(env);
    draw(env, s);
  }
  env.con.setColour(colour);
  env.con.setCursorShape(shape);
  env.con.restoreRegion(0, 0, env.set.nMaxRow, env.set.nMaxCol, saved);
}

void so_ull(Env& env) {
  static const int kTones[][2] = {{200, 4}, {300, 3}, {400, 2}, {500, 1}, {500, 1}, {500, 2}};
  for (const auto& t : kTones) env.con.tone(t[0], t[1]);
}

}  // namespace kuvo
