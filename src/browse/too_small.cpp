/*
 * Holds back a browse or window while the terminal is below 24 rows by 80 columns: it redraws a
 * wrapped message after each size change and measures again before returning.
 */
#include "browse/too_small.h"

#include <string>

#include "platform/console/key_codes.h"

namespace kuvo {

bool screenTooSmall(const console::Console& con) { return con.lastRow() + 1 < kMinRows || con.lastCol() + 1 < kMinCols; }

void waitUntilLargeEnough(Context& ctx, bool keepResize) {
  console::Console& con = ctx.env.con;
  bool resized = false;
  while (screenTooSmall(con)) {
    con.setColour("");
    con.clear();
    const std::string text = ctx.env.set.catalan()
                                 ? "El terminal \x82s massa petit: calen 80 columnes per 24 files."
                                 : "El terminal es demasiado peque\xA4o: hacen falta 80 columnas por 24 filas.";
    const std::size_t width = static_cast<std::size_t>(con.lastCol() + 1);
    for (std::size_t at = 0, row = 0; at < text.size() && static_cast<int>(row) <= con.lastRow(); at += width, ++row)
      con.writeAt(static_cast<int>(row), 0, text.substr(at, width));
    while (con.keyWait(3600.0) != console::keys::kResize) {
    }
    // takeResize() stands on the left so that it runs on each turn; behind a true `resized` the
    // short circuit would skip it.
    resized = con.takeResize() || resized;
  }
  if (keepResize && resized) con.noteResize();
}

}  // namespace kuvo
