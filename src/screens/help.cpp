/*
 * Fills the screen with a help text in Catalan or Spanish and waits for a key. What was there is
 * saved first, together with the screen size and colour, and put back at the end. One lambda does
 * the drawing, so that a change of the terminal's size can repeat it at the new height.
 */
#include "screens/help.h"

#include <array>
#include <string>

#include "platform/codepage/cp437.h"
#include "platform/console/key_codes.h"
#include "tui/screen_effects.h"

namespace kuvo {
namespace {

// Used for the heading, the text rows' blank remainder below them and nothing else; the prompt has
// its own colour from the settings.
constexpr const char* kTitleColour = "R/W*";

// Rows 4 to 19: Catalan, then Spanish. Inner double blanks and the
// line-break hyphens are part of the text. The paragraph on indexes says
// what the browse does: it orders by the first index named and keeps
// every named one up to date.
constexpr std::array<const char*, 16> kCatalan = {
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
};

// Must keep the same number of rows as the Catalan text: help() binds one reference to either
// array, which needs both to have the same type.
constexpr std::array<const char*, 16> kSpanish = {
    "",
    "       Use las teclas del cursor para moverse por la tabla. La columna que ten-",
    "  ga la cabecera [el nombre del campo] de color rojo, quiere decir que  es dato",
    "  de tipo numérico o fecha, siendo de tipo carácter o lógico si de otro color.",
    "",
    "       Con ALT+<letra/número> se posiciona el cursor en la primera ocurrencia.",
    "",
    "       Recuerde que la modificación del contenido de los registres puede tener",
    "  consecuencias imprevisibles en la gestión de la aplicación  sobretodo si los",
    "  datos modificados o añadidos afectan a las variables de control del gestor.",
    "",
    "       KUVO/2 *.DBF ordena por el primer índice [*.NTX] nombrado y mantiene al",
    "  día todos los índices nombrados; los demás índices de la base no se mantienen.",
    "",
    "       RECUERDE REINDEXAR LOS INDICES NO NOMBRADOS DE LA BASE MANIPULADA.",
    "",
};

// Cuts longer text as well as filling shorter text. It counts bytes, so accented text has to be
// converted to the code page first; in UTF-8 an "à" would count as two columns.
std::string padded(const std::string& text, std::size_t width = 80) {
  std::string s = text;
  s.resize(width, ' ');
  return s;
}

}  // namespace

void help(Env& env) {
  Console& con = env.con;
  const std::string saved = con.saveRegion(0, 0, env.set.nMaxRow, env.set.nMaxCol);
  // The size is kept beside the saved region because the settings may hold other numbers by the
  // time the region is restored.
  const int savedRow = env.set.nMaxRow, savedCol = env.set.nMaxCol;
  const std::string colour = con.setColour();
  con.setBlink(false);

  // The whole screen, at the console's present size.
  auto draw = [&] {
    // Asked anew at each drawing, since the height may have changed while the help was open.
    const int last = con.lastRow();
    con.writeAt(0, 0, padded(""), kTitleColour);
    con.writeAt(1, 0, padded(std::string(30, ' ') + "K U V O / 2   *. D B F"), kTitleColour);
    con.writeAt(2, 0, padded(std::string(30, ' ') + std::string(22, '=')), kTitleColour);
    con.writeAt(3, 0, padded(""), kTitleColour);
    const auto& rows = env.set.catalan() ? kCatalan : kSpanish;
    for (std::size_t i = 0; i < rows.size(); ++i)
      con.writeAt(static_cast<int>(4 + i), 0, padded(codepage::cp437::fromUtf8(rows[i])));
    const std::string prompt = env.set.catalan()
                                   ? " P O L S I   T E C L A   P E R   C O N T I N U A R ..." + std::string(11, ' ')
                                   : " P U L S E   T E C L A   P A R A  C O N T I N U A R ..." + std::string(10, ' ');
    // Written after the text rows, so on a screen too low for them the prompt still shows, on top
    // of the text.
    con.writeAt(last, 0, padded(std::string(15, ' ') + prompt), env.set.cClrPrompt);
    // Blanks what lies between the text, which ends at row 19, and the prompt: rows 20 to 23 when
    // the last row is 24. On a lower screen the loop may not run at all.
    for (int r = 20; r <= last - 1; ++r) con.writeAt(r, 0, padded(""), kTitleColour);
  };
  draw();
  // A change of the terminal's size draws the help again; the browse
  // under it is drawn again when it closes.
  while (pausa(env, 0) == console::keys::kResize) {
    // The drawing covers 80 columns, so leftovers further right have to be cleared separately.
    con.clear();
    draw();
  }

  con.setColour(colour);
  con.setBlink(true);
  // Uses the size from the time of saving, which the saved content was taken at.
  con.restoreRegion(0, 0, savedRow, savedCol, saved);
}

}  // namespace kuvo
