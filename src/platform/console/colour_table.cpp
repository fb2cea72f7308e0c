/*
 * Converts colour setting text to attribute bytes and back. A setting is split at commas, each
 * pair is read one side at a time into colour bits and marks and packed into a byte, and the table
 * holds those bytes until they are spelled out again. Reading is lenient and printing is
 * canonical, so a setting may come back spelled differently.
 */
#include "colour_table.h"
#include "platform/text/blanks.h"

#include <cctype>

namespace kuvo::console {
namespace {

// The index is the three-bit colour code, so the order matters: blue 1 plus red 4 gives index 5,
// RB.
constexpr std::array<const char*, 8> kLetters = {"N", "B", "G", "BG", "R", "RB", "GR", "W"};
constexpr std::array<std::uint8_t, ColourTable::kEntries> kDefault = {0x07, 0x70, 0x00, 0x00, 0x70};

struct Side {
  int code = 0;
  bool bright = false;
  bool blink = false;
};

Side readSide(std::string_view text) {
  Side side;
  for (char raw : text) {
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(raw)));
    switch (c) {
      case 'B': side.code |= 1; break;
      case 'G': side.code |= 2; break;
      case 'R': side.code |= 4; break;
      case 'W': side.code |= 7; break;
      case '+': side.bright = true; break;
      case '*': side.blink = true; break;
      default: break;  // N, blanks and unknown letters add nothing
    }
  }
  return side;
}

}  // namespace

std::uint8_t parseColourPair(std::string_view pair) {
  pair = text::trim(pair);
  auto slash = pair.find('/');
  Side fg = readSide(pair.substr(0, slash));
  Side bg = slash == std::string_view::npos ? Side{} : readSide(pair.substr(slash + 1));
  int attr = fg.code + 16 * bg.code;
  // Marks on either side set the same bits: "W/N+" gives 7 + 8 = 15, just like "W+/N".
  if (fg.bright || bg.bright) attr += 8;
  if (fg.blink || bg.blink) attr += 128;
  return static_cast<std::uint8_t>(attr);
}

std::string formatColourPair(std::uint8_t attr) {
  std::string out = kLetters[attr & 7];
  if (attr & 8) out += '+';
  if (attr & 128) out += '*';
  out += '/';
  out += kLetters[(attr >> 4) & 7];
  return out;
}

int colourCode(std::string_view letters) {
  if (letters == "BR") letters = "RB";
  for (std::size_t i = 0; i < kLetters.size(); ++i)
    if (letters == kLetters[i]) return static_cast<int>(i);
  return -1;
}

ColourTable::ColourTable() : attrs_(kDefault) {}

void ColourTable::apply(std::string_view setting) {
  if (text::trim(setting).empty()) {
    attrs_ = kDefault;
    return;
  }
  int index = 0;
  while (index < kEntries) {
    auto comma = setting.find(',');
    std::string_view entry = text::trim(setting.substr(0, comma));
    // An empty entry still uses up its position: ",N/W" leaves entry 0 alone and sets entry 1 to
    // 0x70.
    if (!entry.empty()) attrs_[index] = parseColourPair(entry);
    ++index;
    if (comma == std::string_view::npos) break;
    setting.remove_prefix(comma + 1);
  }
}

std::string ColourTable::text() const {
  std::string out;
  for (int i = 0; i < kEntries; ++i) {
    if (i) out += ',';
    out += formatColourPair(attrs_[i]);
  }
  return out;
}

}  // namespace kuvo::console
