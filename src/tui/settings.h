// The program-wide settings: one set of values for the whole run, read by
// every screen. Those with an initial value have it from the start; the
// rest are set once at start-up.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kuvo {

struct Settings {
  int nLang = 2;  // 2 Catalan (the default), 1 Spanish
  std::string cVersion = "1.00 OS/2";
  int nMaxRow = 24;
  int nMaxCol = 79;
  std::string cClrTitle = "GR+/B";
  std::string cClrAbout = "W+/B";
  std::string cClrKey = "GR+/R";
  std::string cClrPrompt = "W+/R";
  std::string cClrShadow = "W/N";
  std::string cClrDesk = "N/BG";
  std::vector<std::string> aClrStack;
  int fv_nTemps = 180;  // idle seconds before the about box starts the screen saver
  std::optional<double> randomSeed;  // the pseudo-random generator's state; none before its first use

  bool catalan() const { return nLang == 2; }
};

}  // namespace kuvo
