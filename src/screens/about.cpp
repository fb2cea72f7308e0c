/*
 * Shows the about box over rows 2 to 16, columns 35 to 75, and takes it away again after a key.
 * The region is saved before the first write and restored last, with the same corners, so the
 * screen underneath returns unchanged.
 */
#include "screens/about.h"

#include <string>

#include "platform/codepage/cp437.h"
#include "platform/console/key_codes.h"
#include "screens/banner.h"
#include "screens/maker_texts.h"
#include "tui/boxes.h"
#include "tui/colour_utils.h"
#include "tui/screen_effects.h"

namespace kuvo {

void About(Env& env) {
  using codepage::cp437::fromUtf8;
  Console& con = env.con;
  const std::string saved = con.saveRegion(2, 35, 16, 75);
  con.setCursorShape(0);
  con.setColour(env.set.cClrAbout);
  con.clear(2, 35, 16, 75);
  con.setPos(2, 35);
  con.doubleBox(2, 35, 16, 75);
  BoxRecord box = BOXOPEN(env, 3, 36, 15, 74, cColor(env.set.cClrTitle), 0.2);

  con.writeAt(4, 39, fromUtf8(maker::kNoticePrefix) + yearRange(env) + fromUtf8(maker::kOwnerName));
  con.writeAt(5, 43, std::string(24, ' '));
  con.writeAt(6, 43, fromUtf8(maker::kAddress1));
  con.writeAt(7, 43, fromUtf8(maker::kAddress2));
  con.writeAt(8, 43, fromUtf8(maker::kAddress3));
  // The edition line, centred over the rule (columns 41 to 72).
  std::string edition = fromUtf8(env.set.catalan() ? "Edició " : "Edición ") + env.set.cVersion;
  // The text is already in the code page, one byte a character, so its size counts columns: 20
  // characters leave 12 free and start at column 47.
  con.writeAt(10, 41 + static_cast<int>((32 - edition.size()) / 2), edition);
  con.writeAt(11, 41, std::string(32, '\xF7'));
  con.writeAt(14, 38, fromUtf8(maker::kContact));

  so_ull(env);
  // A change of the terminal's size is no key: the box stays.
  while (pausa(env, 240, env.set.fv_nTemps) == console::keys::kResize) {
  }
  con.tone(100, 2);
  // The box is closed before the saved region goes back over it.
  BOXPUSH(env, box);
  BOXCLOSE(env, box);
  con.restoreRegion(2, 35, 16, 75, saved);
}

}  // namespace kuvo
