#include "tui/colour_utils.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/console/colour_table.h"

namespace kuvo {
namespace {

constexpr std::array<std::string_view, 8> kCodes = {"N", "B", "G", "BG", "R", "RB", "GR", "W"};

int codeOf(std::string_view letters) {
  auto it = std::find(kCodes.begin(), kCodes.end(), letters);
  return it == kCodes.end() ? -1 : static_cast<int>(it - kCodes.begin());
}

}  // namespace

std::string nToColor(int nAttr) { return console::formatColourPair(static_cast<std::uint8_t>(nAttr)); }

int ColorTon(std::string_view cPair) {
  std::string pair(cPair);
  for (char& c : pair) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto slash = pair.find('/');
  std::string fg = pair.substr(0, slash);
  std::string bg = slash == std::string::npos ? std::string() : pair.substr(slash + 1);
  bool bright = fg.find('+') != std::string::npos;
  bool blink = fg.find('*') != std::string::npos;
  std::erase(fg, '+');
  std::erase(fg, '*');
  if (fg == "BR") fg = "RB";
  return codeOf(fg) + 16 * codeOf(bg) + (bright ? 8 : 0) + (blink ? 128 : 0);
}

std::string cColor(std::string_view cPair) {
  auto slash = cPair.find('/');
  return std::string(slash == std::string_view::npos ? cPair : cPair.substr(slash + 1));
}

void CLR_PUSH(Env& env, std::optional<std::string_view> cNew) {
  env.set.aClrStack.push_back(env.con.setColour());
  if (cNew) env.con.setColour(*cNew);
}

void CLR_POP(Env& env) {
  if (env.set.aClrStack.empty()) return;
  env.con.setColour(env.set.aClrStack.back());
  env.set.aClrStack.pop_back();
}

}  // namespace kuvo
