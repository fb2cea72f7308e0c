#include "screens/help.h"

#include <gtest/gtest.h>

#include "support/memory_terminal.h"

namespace kuvo {
namespace {

constexpr std::uint8_t kTitle = 0xF4;  // R/W* with blinking off: red on bright white

// The screen as it is while the help waits for its key.
struct Shown {
  std::vector<std::string> rows;
  std::vector<std::vector<std::uint8_t>> attrs;
  bool blink = true;
};

std::string pad(const std::string& utf8, int width = 80) {
  // Pads a UTF-8 text to `width` characters.
  int chars = 0;
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) ++chars;
  return utf8 + std::string(static_cast<std::size_t>(width - chars), ' ');
}

class HelpScreen : public ::testing::Test {
 protected:
  // Runs help on a console whose keyboard records the screen at the wait.
  Shown run(int rows, int lang) {
    settings.nLang = lang;
    settings.nMaxRow = rows - 1;
    struct Peek : console::Keyboard {
      console::Console* con = nullptr;
      Shown shown;
      int read(double) override {
        for (int r = 0; r <= con->lastRow(); ++r) {
          shown.rows.push_back(console::cp437::toUtf8(con->screen().rowText(r)));
          std::vector<std::uint8_t> a;
          for (int c = 0; c <= con->lastCol(); ++c) a.push_back(con->screen().at(r, c).attr);
          shown.attrs.push_back(a);
        }
        shown.blink = con->blink();
        return 27;
      }
    } peek;
    console::Console con(rows, 80, display, peek, clock);
    peek.con = &con;
    for (int r = 0; r < rows; ++r) con.writeAt(r, 0, std::string(80, 'b'), "B/W");
    before = con.saveRegion(0, 0, rows - 1, 79);
    Env env{con, settings};
    help(env);
    after = con.saveRegion(0, 0, rows - 1, 79);
    blinkAfter = con.blink();
    return peek.shown;
  }
  testing::ManualClock clock;
  testing::MemoryDisplay display;
  Settings settings;
  std::string before, after;
  bool blinkAfter = false;
};

TEST_F(HelpScreen, CatalanRowsAndColours) {
  Shown s = run(25, 2);
  ASSERT_EQ(s.rows.size(), 25u);
  EXPECT_FALSE(s.blink);
  EXPECT_EQ(s.rows[0], pad(""));
  EXPECT_EQ(s.rows[1], pad(std::string(30, ' ') + "K U V O / 2   *. D B F"));
  EXPECT_EQ(s.rows[2], pad(std::string(30, ' ') + std::string(22, '=')));
  EXPECT_EQ(s.rows[5], pad("       Usi les tecles del cursor per moure's pel llistat. La columna que tingui"));
  EXPECT_EQ(s.rows[6], pad("  la capçalera [que és el nom del camp] de color vermell, vol dir que  és  dada"));
  EXPECT_EQ(s.rows[7], pad("  de tipus numèrica o data, éssent de tipus caràcter ó lógic si d'altre color."));
  EXPECT_EQ(s.rows[9], pad("       Amb ALT+<lletra/numero> pot posicionar-se a la primera ocurrència."));
  EXPECT_EQ(s.rows[11], pad("       Recordi que la modificació del contingut dels registres pot tenir conse-"));
  EXPECT_EQ(s.rows[12], pad("  quències imprevisibles en la gestió de l'aplicació, fonamentalment si les da-"));
  EXPECT_EQ(s.rows[13], pad("  des modificades o afegides afecten a les variables de control del gestor."));
  EXPECT_EQ(s.rows[15], pad("       KUVO/2 *.DBF permet obrir un únic fitxer índex [ *.NTX ]  juntament  amb"));
  EXPECT_EQ(s.rows[16], pad("  la base de dades."));
  EXPECT_EQ(s.rows[18], pad("       RECORDI REINDEXAR TOTS ELS CAMPS DE LA BASE MANIPULADA."));
  for (int r : {4, 8, 10, 14, 17, 19}) EXPECT_EQ(s.rows[r], pad("")) << r;
  EXPECT_EQ(s.rows[24], pad(std::string(15, ' ') + " P O L S I   T E C L A   P E R   C O N T I N U A R ..." + std::string(11, ' ')));
  for (int c = 0; c < 80; ++c) {
    for (int r : {0, 1, 2, 3, 20, 21, 22, 23}) ASSERT_EQ(s.attrs[r][c], kTitle) << r;
    for (int r = 4; r <= 19; ++r) ASSERT_EQ(s.attrs[r][c], 0x07) << r;
    ASSERT_EQ(s.attrs[24][c], 0x4F);  // W+/R
  }
  EXPECT_EQ(after, before);  // the screen comes back exactly
  EXPECT_TRUE(blinkAfter);
}

TEST_F(HelpScreen, SpanishRows) {
  Shown s = run(25, 1);
  EXPECT_EQ(s.rows[5], pad("       Use las teclas del cursor para moverse por la tabla. La columna que ten-"));
  EXPECT_EQ(s.rows[6], pad("  ga la cabecera [el nombre del campo] de color rojo, quiere decir que  es dato"));
  EXPECT_EQ(s.rows[7], pad("  de tipo numérico o fecha, siendo de tipo carácter o lógico si de otro color."));
  EXPECT_EQ(s.rows[9], pad("       Con ALT+<letra/número> se posiciona el cursor en la primera ocurrencia."));
  EXPECT_EQ(s.rows[11], pad("       Recuerde que la modificación del contenido de los registres puede tener"));
  EXPECT_EQ(s.rows[12], pad("  consecuencias imprevisibles en la gestión de la aplicación  sobretodo si los"));
  EXPECT_EQ(s.rows[13], pad("  datos modificados o añadidos afectan a las variables de control del gestor."));
  EXPECT_EQ(s.rows[15], pad("       KUVO/2 *.DBF solo permite abrir un único índice [*.NTX]  juntamente con"));
  EXPECT_EQ(s.rows[16], pad("  la base de datos."));
  EXPECT_EQ(s.rows[18], pad("       RECUERDE REINDEXAR TODOS LOS CAMPOS DE LA BASE MANIPULADA."));
  EXPECT_EQ(s.rows[24], pad(std::string(15, ' ') + " P U L S E   T E C L A   P A R A  C O N T I N U A R ..." + std::string(10, ' ')));
  EXPECT_EQ(s.rows[1], pad(std::string(30, ' ') + "K U V O / 2   *. D B F"));
}

TEST_F(HelpScreen, TallerConsoleGetsFillerRows) {
  Shown s = run(30, 2);
  for (int r = 20; r <= 28; ++r) EXPECT_EQ(s.attrs[r][0], kTitle) << r;
  EXPECT_EQ(s.attrs[29][0], 0x4F);
  EXPECT_NE(s.rows[29].find("P O L S I"), std::string::npos);
}

}  // namespace
}  // namespace kuvo
