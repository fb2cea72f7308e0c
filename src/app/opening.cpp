#include "app/opening.h"

#include <functional>
#include <memory>

#include "app/code_page_setting.h"
#include "browse/my_browse.h"
#include "browse/notice_text.h"
#include "platform/codepage/code_page_marks.h"
#include "platform/codepage/code_pages.h"
#include "platform/codepage/cp437.h"
#include "platform/console/key_codes.h"
#include "platform/files/errors.h"
#include "platform/files/file_name.h"
#include "platform/ntx/ntx_order.h"
#include "platform/dbf/table.h"
#include "screens/banner.h"
#include "table_tools/indexes_beside.h"
#include "tui/colour_utils.h"
#include "tui/screen_effects.h"

namespace kuvo::app {
namespace {

using codepage::cp437::fromUtf8;

std::string line79(const std::string& utf8) {
  std::string s = fromUtf8(utf8);
  s.resize(79, ' ');
  return s;
}

// The lines of the error screen, from row 1 down.
std::vector<std::string> errorScreen(bool catalan, const std::string& banner) {
  const std::string blank(79, ' ');
  const std::string b7(7, ' '), b24(24, ' ');
  if (catalan)
    return {blank,
            banner,
            blank,
            line79(b7 + "ERROR D'APERTURA DEL FITXER"),
            line79(b7 + "Està segur del nom  ?"),
            blank,
            line79(b7 + "Sintàxis:   KUVO2 <nom.dbf> [<index.ntx>] [opcions]"),
            blank,
            line79(b24 + "Són facultatives les [opcions] següents:"),
            blank,
            line79(b24 + "SOBRE el programa i el seu autor. Com contactar-lo."),
            line79(b24 + "BAK   fa còpia de seguretat del fitxer *.dbf->*.bak"),
            line79(b24 + "CAS   ejecuta EN CASTELLANO"),
            blank,
            line79(b7 + "P R E M I  per sortir ..."),
            blank};
  return {blank,
          banner,
          blank,
          line79(b7 + "ERROR AL ABRIR EL FICHERO"),
          line79(b7 + "Está seguro del nombre ?"),
          blank,
          line79(b7 + "Sintaxis:   KUVO2 <nombre.dbf> [<indice.ntx>] [opciones]"),
          blank,
          line79(b24 + "Son facultativas las [opciones] siguientes:"),
          blank,
          line79(b24 + "SOBRE el programa y su autor. Como contactar con él."),
          line79(b24 + "BAK   hace copia de seguridad de *.dbf->*.bak"),
          blank,
          line79(std::string(6, ' ') + "P U L S E  para salir ..."),
          blank};
}

void waitBox(Env& env) {
  console::Console& con = env.con;
  con.doubleBox(9, 32, 15, 48, "+GR*/N");
  const char* lines[2][5] = {
      {"               ", "  E S P E R I  ", "      U N      ", "  M O M E N T  ", "               "},
      {"               ", "  E S P E R E  ", "     P O R     ", "   F A V O R   ", "               "}};
  for (int i = 0; i < 5; ++i) con.writeAt(10 + i, 33, lines[env.set.catalan() ? 0 : 1][i], "GR+/N");
}

std::string helpLine(bool catalan) {
  const std::string arrows = "\x1B\x12\x1A";
  std::string text = catalan
                         ? "F1: Ajuda, CURSOR " + arrows + " per moure's, <ENTER> canvia contingut camp, <ESC>  SORTIR "
                         : "F1: Ayuda, CURSOR " + arrows + " para moverse, ENTER cambia el contenido,  ESC para SALIR  ";
  text.resize(80, ' ');
  return text;
}

// Runs `action`, which needs the index lock; while another program keeps
// the index locked, looks again every second, for as long as it takes.
// Esc ends the wait (false).
bool whenTheIndexIsFree(Env& env, const std::function<void()>& action) {
  for (;;) {
    try {
      action();
      return true;
    } catch (const table::LockedError&) {
    }
    if (env.con.keyWait(1.0) == console::keys::kEsc) return false;
  }
}

}  // namespace

int openAndBrowse(Env& env, system::Environment& system, reader::ReaderSettings& reader, const CommandLine& cl,
                  Outcome& outcome) {
  console::Console& con = env.con;
  const std::string banner = Blisernum(env);

  // The error trap: the error screen with the syntax, the tone, a wait.
  auto errorTrap = [&](const std::string& why) {
    con.clear();
    con.setPos(0, 0);
    con.tone(100, 4);
    for (const auto& line : errorScreen(env.set.catalan(), banner)) con.lineOut(line);
    outcome.screenAfterExit.clear();
    for (int r = 0; r <= con.lastRow() && r <= 17; ++r) {
      std::string row = con.screen().rowText(r);
      row.erase(row.find_last_not_of(' ') + 1);
      outcome.screenAfterExit.push_back(row);
    }
    outcome.messages.push_back(why);
    // A change of the terminal's size is no key: it keeps waiting.
    while (con.keyWait(60.0) == console::keys::kResize) {
    }
  };
  // No table named: the error screen explains the syntax, and standard
  // error gets the usage line (not the current folder as a failed name).
  if (cl.cFile.empty()) {
    errorTrap("no table named");
    outcome.usage = true;
    return 2;
  }

  std::unique_ptr<table::Table> table;
  try {
    table = table::Table::open(cl.tablePath, system);
    table::openTableIndexes(*table, cl.cIndex, cl.furtherIndexes);
  } catch (const table::TableError& e) {
    errorTrap(e.what());
    return 1;  // a script can tell that nothing was opened
  }

  const std::string saved = con.saveRegion(0, 0, env.set.nMaxRow, env.set.nMaxCol);
  auto leave = [&] {
    con.setColour("");
    con.restoreRegion(0, 0, env.set.nMaxRow, env.set.nMaxCol, saved);
    con.setBlink(true);
    table->close();
  };
  CLS(env, ColorTon(env.set.cClrDesk), "\xB0");
  if (cl.cOptions.find("BAK") != std::string::npos) {
    waitBox(env);
    // A memo that cannot be read is carried over empty; the reasons reach
    // the user after the session, naming each record. The copy in index
    // order waits (the wait box stays) while another program keeps the
    // index locked.
    const std::string target = table::withExtension(cl.cFile, ".bak");
    std::vector<std::string> unreadable;
    table::CopyOptions options;
    options.unreadableMemos = &unreadable;
    if (!whenTheIndexIsFree(env, [&] {
          unreadable.clear();
          table->copyTo(target, options);
        })) {
      leave();
      outcome.messages.push_back(target + ": no backup was made: another program kept the index locked");
      return 1;
    }
    for (const auto& line : unreadable) outcome.messages.push_back(target + ": " + line);
  }
  if (!whenTheIndexIsFree(env, [&] { table->goTop(); })) {
    leave();
    return 0;
  }
  auto drawFrame = [&] {
    con.writeAt(0, 0, std::string(80, ' '), env.set.cClrTitle);
    con.writeAt(0, 5, banner, env.set.cClrTitle);
    con.writeAt(env.set.nMaxRow, 0, helpLine(env.set.catalan()), env.set.cClrPrompt);
  };
  drawFrame();

  Context ctx{env, *table, reader};
  ctx.redrawFrame = [&] {
    CLS(env, ColorTon(env.set.cClrDesk), "\xB0");
    drawFrame();
  };
  std::string codePageProblem;
  ctx.textPage = tableCodePage(table->codePageMark(), codePageProblem);
  // A mark that cannot be followed is the table's: told on the bottom row
  // with its own notes (and kept for standard error with them). A setting
  // that names no code page is the user's: said on standard error.
  if (!codepage::markProblem(table->codePageMark()).empty()) table->addNote(codePageProblem);
  else if (!codePageProblem.empty()) outcome.messages.push_back(codePageProblem);
  // The table's own .ntx indexes beside it that were not named: said once
  // at the start, since changes made here leave them stale.
  std::vector<std::string> named = cl.furtherIndexes;
  named.push_back(cl.cIndex);
  const std::vector<std::string> leftOut = tools::unnamedIndexesBeside(*table, cl.cFile, named);
  if (!leftOut.empty()) {
    const std::string list = tools::listed(leftOut);
    const bool one = leftOut.size() == 1;
    const std::string line =
        env.set.catalan() ? std::string("Tamb\xC3\xA9 al costat de la taula i no ") + (one ? "es mant\xC3\xA9: " : "es mantenen: ") + list
                          : std::string("Tambi\xC3\xA9n junto a la tabla y no ") + (one ? "se mantiene: " : "se mantienen: ") + list;
    ctx.notesAtStart.emplace_back(fitted(line, 80), "also beside the table and not kept: " + list);
  }
  Notice notice(env);
  ctx.notice = &notice;
  MyBrowse(ctx, 2, 5, env.set.nMaxRow - 3, env.set.nMaxCol - 6);
  notice.clear();
  for (const std::string& line : notice.told()) outcome.messages.push_back(line);

  con.setColour("");
  con.clear(env.set.nMaxRow, 0, env.set.nMaxRow, env.set.nMaxCol);
  con.setPos(env.set.nMaxRow, 0);
  con.restoreRegion(0, 0, env.set.nMaxRow, env.set.nMaxCol, saved);
  con.setBlink(true);
  table->close();
  return 0;
}

}  // namespace kuvo::app
