#include "tui/colour_utils.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/console/colour_table.h"

namespace kuvo {
namespace {

}  // namespace

std::string nToColor(int nAttr) { return console::formatColourPair(static_cast<std::uint8_t>(nAttr)); }

int ColorTon(std::string_view cPair) {
  // The console reads the pair; this adds only the rule that a code
  // outside the list (marks on the background side included) makes the
  // result no attribute at all, where the console would read around it.
  std::string pair(cPair);
  for (char& c : pair) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const auto slash = pair.find('/');
  std::string fg = pair.substr(0, slash);
  const std::string bg = slash == std::string::npos ? std::string() : pair.substr(slash + 1);
  const bool bright = fg.find('+') != std::string::npos;
  const bool blink = fg.find('*') != std::string::npos;
  std::erase(fg, '+');
  std::erase(fg, '*');
  const int fgCode = console::colourCode(fg), bgCode = console::colourCode(bg);
  if (fgCode < 0 || bgCode < 0) return fgCode + 16 * bgCode + (bright ? 8 : 0) + (blink ? 128 : 0);
  return console::parseColourPair(pair);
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
