/*
 * Turns a captured screen into a text file that people can read, and checks later captures against
 * it. imageOf takes the text and attributes from a capture, and matchesGolden then either writes
 * the image through render or loads the stored file through readGolden and collects the
 * differences. render and readGolden have to agree on one layout: three parts, each ended by an
 * empty line or the end of the file.
 */
#include "support/golden_screen.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace kuvo::testing {
namespace {

std::string goldenPath(const std::string& name) { return std::string(KUVO2_SOURCE_DIR) + "/tests/goldens/" + name + ".golden"; }

// The high four bits give the first digit and the low four the second: 0x1E gives 1 and 14, so
// "1E".
std::string hex(std::uint8_t a) {
  static const char* kDigits = "0123456789ABCDEF";
  return {kDigits[a >> 4], kDigits[a & 15]};
}

std::string render(const ScreenImage& image) {
  std::map<std::uint8_t, char> letters;
  const std::string pool = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::ostringstream out;
  for (const std::string& row : image.text) out << "|" << row << "|\n";
  out << "\n";
  for (const auto& row : image.attrs) {
    for (std::uint8_t a : row) {
      auto it = letters.find(a);
      // Letters are handed out in the order in which attributes first appear, reading row by row,
      // so the top left cell's attribute is 'a'. An unchanged screen therefore renders to the same
      // file each time.
      if (it == letters.end()) it = letters.emplace(a, pool.at(letters.size() % pool.size())).first;
      out << it->second;
    }
    out << "\n";
  }
  out << "\n";
  // The map is sorted by attribute, so the legend runs in order of attribute value, not of letter.
  for (const auto& [attr, letter] : letters) out << letter << " " << hex(attr) << "\n";
  return out.str();
}

struct Golden {
  std::vector<std::string> text;
  std::vector<std::string> attrRows;
  std::map<char, std::uint8_t> legend;
};

bool readGolden(const std::string& path, Golden& g) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  int part = 0;
  while (std::getline(in, line)) {
    if (line.empty()) {
      ++part;
      continue;
    }
    // Takes off the "|" marks, so "|ab|" gives "ab". The marks also keep an empty screen row from
    // becoming an empty line, which would be counted as the start of the next part.
    if (part == 0) g.text.push_back(line.size() >= 2 ? line.substr(1, line.size() - 2) : std::string());
    else if (part == 1) g.attrRows.push_back(line);
    else g.legend[line[0]] = static_cast<std::uint8_t>(std::strtoul(line.substr(2).c_str(), nullptr, 16));
  }
  return true;
}

}  // namespace

ScreenImage imageOf(const ScreenShot& shot) {
  ScreenImage image;
  for (std::size_t r = 0; r < shot.rows.size(); ++r) image.text.push_back(shot.text(static_cast<int>(r)));
  image.attrs = shot.attrs;
  return image;
}

::testing::AssertionResult matchesGolden(const ScreenImage& image, const std::string& name) {
  const std::string path = goldenPath(name);
  // Only the exact value "1" writes the file; nothing is compared in that run.
  if (const char* update = std::getenv("KUVO2_UPDATE_GOLDENS"); update && std::string(update) == "1") {
    std::ofstream(path) << render(image);
    return ::testing::AssertionSuccess() << "golden " << name << " written";
  }
  Golden g;
  if (!readGolden(path, g))
    return ::testing::AssertionFailure() << "no golden " << path << " (KUVO2_UPDATE_GOLDENS=1 writes it)";
  std::ostringstream diff;
  if (g.text.size() != image.text.size() || g.attrRows.size() != image.attrs.size())
    diff << "\n  the golden has " << g.text.size() << " rows, the screen " << image.text.size();
  // Only rows that both sides have are compared, because a difference in row count is already in
  // the diff.
  for (std::size_t r = 0; r < std::min(g.text.size(), image.text.size()); ++r) {
    if (g.text[r] != image.text[r])
      diff << "\n  row " << r << " text\n    want |" << g.text[r] << "|\n    got  |" << image.text[r] << "|";
  }
  for (std::size_t r = 0; r < std::min(g.attrRows.size(), image.attrs.size()); ++r) {
    const std::string& want = g.attrRows[r];
    const auto& got = image.attrs[r];
    if (want.size() != got.size()) {
      diff << "\n  row " << r << " has " << got.size() << " cells, the golden " << want.size();
      continue;
    }
    for (std::size_t c = 0; c < got.size(); ++c) {
      const auto it = g.legend.find(want[c]);
      // A letter that the legend lacks counts as a difference and is shown as "?".
      if (it == g.legend.end() || it->second != got[c]) {
        diff << "\n  row " << r << ", column " << c << ": colour " << hex(got[c]) << ", the golden "
             << (it == g.legend.end() ? std::string("?") : hex(it->second));
        break;
      }
    }
  }
  if (diff.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the screen differs from golden " << name << ":" << diff.str();
}

}  // namespace kuvo::testing
