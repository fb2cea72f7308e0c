/*
 * Draws a text screen as one SVG string, sized from the program's columns and rows at 9 by 18
 * units a cell, so 80 by 25 cells give 720 by 450. Each row is scanned twice, first for background
 * rectangles and then for text, because SVG paints later elements over earlier ones. Both scans
 * join neighbouring cells of equal colour into runs, and the palette turns the colour number held
 * in a cell's attribute into a fill.
 */
#include "e2e/svg_picture.h"

#include <cstdio>

#include "platform/codepage/cp437.h"

namespace kuvo::testing {
namespace {

const char* kPalette[16] = {"#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
                            "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff"};

// The markup characters must become entities: a bare < or & from the screen would leave SVG that
// an XML parser rejects.
std::string escaped(char32_t c) {
  switch (c) {
    case U'<': return "&lt;";
    case U'>': return "&gt;";
    case U'&': return "&amp;";
    case U' ': return "&#160;";
    default: {
      std::string out;
      codepage::cp437::appendUtf8(out, c);
      return out;
    }
  }
}

}  // namespace

std::string screenSvg(const PtyProgram& p) {
  const int w = p.cols() * kCellWidth, h = p.rows() * kCellHeight;
  char head[512];
  std::snprintf(head, sizeof head,
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\">\n"
                "<style>text{font-family:'DejaVu Sans Mono',monospace;font-size:15px;white-space:pre}</style>\n",
                w, h, w, h);
  std::string svg = head;
  for (int r = 0; r < p.rows(); ++r) {
    // Backgrounds, one rectangle per run of equal colour.
    for (int c = 0; c < p.cols();) {
      // Bits 4 to 6 hold the background colour and bit 7 adds 8: attribute 0x9E gives 1 + 8 = 9,
      // which is #5555ff.
      const int bg = ((p.attrAt(r, c) >> 4) & 7) + ((p.attrAt(r, c) & 0x80) ? 8 : 0);
      int end = c + 1;
      while (end < p.cols() && (((p.attrAt(r, end) >> 4) & 7) + ((p.attrAt(r, end) & 0x80) ? 8 : 0)) == bg) ++end;
      char rect[160];
      std::snprintf(rect, sizeof rect, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"%s\"/>\n",
                    c * kCellWidth, r * kCellHeight, (end - c) * kCellWidth, kCellHeight, kPalette[bg]);
      svg += rect;
      c = end;
    }
    // Glyphs: one text element per run of non-blank cells of one colour,
    // stretched to exactly its cells.
    for (int c = 0; c < p.cols();) {
      if (p.charAt(r, c) == U' ') {
        ++c;
        continue;
      }
      const int fg = p.attrAt(r, c) & 0x0F;
      int end = c + 1;
      while (end < p.cols() && p.charAt(r, end) != U' ' && (p.attrAt(r, end) & 0x0F) == fg) ++end;
      std::string run;
      for (int k = c; k < end; ++k) run += escaped(p.charAt(r, k));
      char open[200];
      // y is the text baseline, 14 units down the 18-unit cell: a three-letter run at row 1,
      // column 2 gets x 18, y 32 and textLength 27.
      std::snprintf(open, sizeof open,
                    "<text x=\"%d\" y=\"%d\" fill=\"%s\" textLength=\"%d\" lengthAdjust=\"spacingAndGlyphs\">",
                    c * kCellWidth, r * kCellHeight + 14, kPalette[fg], (end - c) * kCellWidth);
      svg += open + run + "</text>\n";
      c = end;
    }
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace kuvo::testing
