// Screen effects and timing: the screen clear and pattern fill, window
// shadows, the key wait with the star-field screen saver, the star field,
// the pseudo-random generator and the little jingle.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tui/env.h"

namespace kuvo {

// Neither argument: clear in the standard colour, cursor home. Attribute
// only: the same in that attribute, colour setting kept. Pattern (with or
// without attribute): the whole screen filled with the repeated pattern in
// one restore, cursor and colour untouched. An empty pattern is a blank.
void CLS(Env& env, std::optional<int> attribute = {}, std::optional<std::string_view> pattern = {});

// Recolours the cells below and right of the window (two columns wide when
// `wide`), keeping their characters. Without a colour: "N+" on a colour
// display, "W/N" otherwise.
void ombra(Env& env, int top, int left, int bottom, int right, std::optional<std::string_view> colour, bool wide);

// Waits for a key: up to `wait` seconds, or up to the limit (default 180)
// when `wait` is 0 or above it. Without a key the screen saver runs until
// one comes (and takes it); the result is then 0.
int pausa(Env& env, int wait, std::optional<int> limit = {});

// The star-field screen saver; ends at the first key, which it takes.
void star(Env& env);

// A pseudo-random whole number from 0 to `maximum` (default 65535).
int random(Env& env, std::optional<double> maximum = {});

// Six rising tones.
void so_ull(Env& env);

}  // namespace kuvo
