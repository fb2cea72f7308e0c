/*
 * Runs the help screen on an in-memory console and checks its texts, its colours and what it
 * leaves behind. Each test calls run() with a console height and a language number; run() returns
 * the screen captured while help waits for its key and leaves the regions saved before and after,
 * and the final blink state, in the fixture for the test to compare. The Catalan test covers the
 * whole layout, the Spanish one its texts, and the last a console of 30 rows.
 */
#include "screens/help.h"

#include <gtest/gtest.h>

#include "support/memory_terminal.h"
#include "support/screen_capture.h"

namespace kuvo {
namespace {

// With blinking on, the top bit of the attribute would mean blink; with it off, F is a background
// of its own, and 4 is the red foreground.
constexpr std::uint8_t kTitle = 0xF4;  // R/W* with blinking off: red on bright white

class HelpScreen : public ::testing::Test {
 protected:
  // Runs help; the screen as it is while the help waits for its key.
  testing::ScreenShot run(int rows, int lang) {
    settings.nLang = lang;
    // The setting is the index of the last row, not the number of rows: 25 rows give 24.
    settings.nMaxRow = rows - 1;
    testing::ScriptedKeyboard keys(clock);
    // Escape, queued ahead because help returns only after a key.
    keys.type(27);
    testing::CapturingKeyboard capture(keys);
    console::Console con(rows, 80, display, capture, clock);
    // The console is built on the capturing keyboard, so the keyboard can be told which console to
    // watch only afterwards.
    capture.watch(con);
    // Blue on white is none of the colours the tests expect, so a row that help failed to paint
    // would show up.
    for (int r = 0; r < rows; ++r) con.writeAt(r, 0, std::string(80, 'b'), "B/W");
    before = con.saveRegion(0, 0, rows - 1, 79);
    Env env{con, settings};
    help(env);
    after = con.saveRegion(0, 0, rows - 1, 79);
    blinkAfter = con.blink();
    EXPECT_EQ(capture.shots.size(), 1u);
    return capture.shots.at(0);
  }
  testing::ManualClock clock;
  testing::MemoryDisplay display;
  Settings settings;
  std::string before, after;
  // Starts as false, so the true expected later can only come from the console.
  bool blinkAfter = false;
};

TEST_F(HelpScreen, CatalanRowsAndColours) {
  const testing::ScreenShot s = run(25, 2);
  ASSERT_EQ(s.rows.size(), 25u);
  EXPECT_FALSE(s.blink);
  EXPECT_TRUE(testing::screenRowsAre(s, 0, {
      "",
      std::string(30, ' ') + "K U V O / 2   *. D B F",
      std::string(30, ' ') + std::string(22, '='),
      "",
      "",
      "       Usi les tecles del cursor per moure's pel llistat. La columna que tingui",
      "  la capçalera [que és el nom del camp] de color vermell, vol dir que  és  dada",
      "  de tipus numèrica o data, éssent de tipus caràcter ó lógic si d'altre color.",
      "",
      "       Amb ALT+<lletra/numero> pot posicionar-se a la primera ocurrència.",
      "",
      "       Recordi que la modificació del contingut dels registres pot tenir conse-",
      "  quències imprevisibles en la gestió de l'aplicació, fonamentalment si les da-",
      "  des modificades o afegides afecten a les variables de control del gestor.",
      "",
      "       KUVO/2 *.DBF ordena pel primer índex [ *.NTX ] que s'anomeni i manté al",
      "  dia tots els índexs anomenats; els altres índexs de la base no es mantenen.",
      "",
      "       RECORDI REINDEXAR ELS INDEXS NO ANOMENATS DE LA BASE MANIPULADA.",
      "",
  }));
  EXPECT_TRUE(testing::screenRowsAre(s, 24, {std::string(15, ' ') + " P O L S I   T E C L A   P E R   C O N T I N U A R ..."}));
  const std::string title(80, 't'), text(80, 'n'), keyLine(80, 'k');
  // One string for each row, one letter for each cell: title colour on rows 0 to 3 and 20 to 23,
  // text colour on 4 to 19, the key line on 24.
  EXPECT_TRUE(testing::screenAttrsAre(s, 0, {title, title, title, title, text, text, text, text, text, text, text, text, text,
                                             text, text, text, text, text, text, text, title, title, title, title, keyLine},
                                      {{'t', kTitle}, {'n', 0x07}, {'k', 0x4F}}));  // key line W+/R
  EXPECT_EQ(after, before);  // the screen comes back exactly
  EXPECT_TRUE(blinkAfter);
}

TEST_F(HelpScreen, SpanishRows) {
  const testing::ScreenShot s = run(25, 1);
  EXPECT_TRUE(testing::screenRowsAre(s, 5, {"       Use las teclas del cursor para moverse por la tabla. La columna que ten-"}));
  EXPECT_TRUE(testing::screenRowsAre(s, 6, {"  ga la cabecera [el nombre del campo] de color rojo, quiere decir que  es dato"}));
  EXPECT_TRUE(testing::screenRowsAre(s, 7, {"  de tipo numérico o fecha, siendo de tipo carácter o lógico si de otro color."}));
  EXPECT_TRUE(testing::screenRowsAre(s, 9, {"       Con ALT+<letra/número> se posiciona el cursor en la primera ocurrencia."}));
  EXPECT_TRUE(testing::screenRowsAre(s, 11, {"       Recuerde que la modificación del contenido de los registres puede tener"}));
  EXPECT_TRUE(testing::screenRowsAre(s, 12, {"  consecuencias imprevisibles en la gestión de la aplicación  sobretodo si los"}));
  EXPECT_TRUE(testing::screenRowsAre(s, 13, {"  datos modificados o añadidos afectan a las variables de control del gestor."}));
  EXPECT_TRUE(testing::screenRowsAre(s, 15, {"       KUVO/2 *.DBF ordena por el primer índice [*.NTX] nombrado y mantiene al"}));
  // This sentence fills all 80 columns, so one more letter would not fit.
  EXPECT_TRUE(testing::screenRowsAre(s, 16, {"  día todos los índices nombrados; los demás índices de la base no se mantienen."}));
  EXPECT_TRUE(testing::screenRowsAre(s, 18, {"       RECUERDE REINDEXAR LOS INDICES NO NOMBRADOS DE LA BASE MANIPULADA."}));
  // 15 blanks, 55 characters and 10 blanks spell out the full 80 columns.
  EXPECT_TRUE(testing::screenRowsAre(s, 24, {std::string(15, ' ') + " P U L S E   T E C L A   P A R A  C O N T I N U A R ..." + std::string(10, ' ')}));
  EXPECT_TRUE(testing::screenRowsAre(s, 1, {std::string(30, ' ') + "K U V O / 2   *. D B F"}));
}

TEST_F(HelpScreen, TallerConsoleGetsFillerRows) {
  const testing::ScreenShot s = run(30, 2);
  // The text still ends at row 19; the filler grows from rows 20 to 23 on 25 rows to 20 to 28 on
  // 30, and the key line stays last.
  for (int r = 20; r <= 28; ++r) EXPECT_EQ(s.attr(r, 0), kTitle) << r;
  EXPECT_EQ(s.attr(29, 0), 0x4F);
  EXPECT_NE(s.text(29).find("P O L S I"), std::string::npos);
}

}  // namespace
}  // namespace kuvo
