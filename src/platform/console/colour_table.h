// Colour settings: a colour table is a list of colour pairs separated by
// commas ("W+/B, N/BG"), entry 1 the standard colour, entry 2 the enhanced
// colour. A pair is foreground letters, "/", background letters, with "+"
// for a bright foreground and "*" for blink (or bright background when
// blinking is off). Attribute byte: fg + 16*bg, +8 for "+", +128 for "*".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kuvo::console {

// Reads one colour pair in any letter case, with blanks around it, a leading
// "+", marks on either side and a missing background (black). Letters
// combine as bits (B 1, G 2, R 4; N black, W white), so "BR" equals "RB".
// Unknown letters are ignored. Returns the attribute byte.
std::uint8_t parseColourPair(std::string_view pair);

// The canonical text of an attribute: "GR+*/N" (marks after the foreground).
std::string formatColourPair(std::uint8_t attr);

// The code (0-7) of the colour written `letters`, exactly one of N, B, G,
// BG, R, RB, GR, W ("BR" is RB); -1 for anything else.
int colourCode(std::string_view letters);

class ColourTable {
 public:
  static constexpr int kEntries = 5;

  // The console's default table: "W/N,N/W,N/N,N/N,N/W".
  ColourTable();

  // Applies a setting: entries given (non-empty) replace the current ones,
  // entries left out or empty keep theirs. The empty text restores the
  // default table.
  void apply(std::string_view setting);

  // The whole setting in canonical form, all entries, comma separated.
  std::string text() const;

  std::uint8_t standard() const { return attrs_[0]; }
  std::uint8_t enhanced() const { return attrs_[1]; }
  std::uint8_t entry(int index) const { return attrs_[index]; }

 private:
  std::array<std::uint8_t, kEntries> attrs_;
};

}  // namespace kuvo::console
