// Pop-up boxes: a blank rectangle in one colour with a single-line frame in
// two shades of it, raised (light top and left edges) or sunken. Each box
// record keeps what lay under it, so closing leaves no trace; overlapping
// boxes are closed in the reverse order of opening.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tui/env.h"

namespace kuvo {

struct BoxRecord {
  int top = 0;
  int left = 0;
  int bottom = 0;
  int right = 0;
  std::string colour;  // one colour letter code, upper case ("B")
  double delay = 0.6;  // seconds of the sunken phase of a press or wipe
  std::string saved;   // the screen under the rectangle before the box
};

// Saves what is under the rectangle, fills it in colour/colour and draws a
// raised frame. A missing, zero or negative delay becomes 0.6 seconds.
BoxRecord BOXOPEN(Env& env, int top, int left, int bottom, int right, std::string_view colour,
                  std::optional<double> delay = {});
// The press: sunken for the box's delay, then raised again.
void BOXPUSH(Env& env, const BoxRecord& box);
void BOXTURN(Env& env, const BoxRecord& box, bool raised = true);
// The wipe: a press, then the box blanked and raised as when opened.
void BOXDELETE(Env& env, const BoxRecord& box);
// Puts back what lay under the box.
void BOXCLOSE(Env& env, const BoxRecord& box);
// Draws the frame only, in one buffered update; the cursor stays put.
// Without a colour: the background of the current standard colour.
void BOX3D(Env& env, int top, int left, int bottom, int right, bool raised,
           std::optional<std::string_view> colour = {});
// Writes `text` at (row, col) in `colour` (the standard colour when absent).
void MESSAGE(Env& env, int row, int col, std::string_view text, std::optional<std::string_view> colour = {});
// Waits `seconds` on the clock, also across midnight; keys stay queued.
void DELAY(Env& env, double seconds);

}  // namespace kuvo
