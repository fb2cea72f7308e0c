// The bottom row's lines for the engine's English notes and write errors:
// in the interface's language, within 80 columns, naming what to do.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "browse/notice_text.h"

namespace kuvo {
namespace {

// 60 characters in 61 bytes, so two of these paths in one note cannot fit an 80-column row. The
// literal is split after \xAF because a hex escape takes every hex digit that follows, and the d
// of "dors" is one.
const std::string kLong = "/srv/dades/comptabilitat/exercici-2026/clients-i-prove\xC3\xAF" "dors/";

// Each note goes through noteLine in both languages. With short names the expected text keeps the
// whole reindex command and its files; with long paths it asks only for a shorter wording. The
// last note matches no known form and must still give a line in the user's language, one that says
// the full text comes at the end.
TEST(NoticeText, TableNotesAreInTheInterfaceLanguageAndFitTheRow) {
  struct Case {
    std::string note;
    // Looked for anywhere in the line, so the words around it may change without breaking the
    // case.
    const char* catalan;  // a part the Catalan line must hold
    const char* spanish;
  } cases[] = {
      {"IDX.NTX does not agree with the table (record 7 stands under a key that is not its own), so its order is "
       "not to be trusted; rebuild it: kuvo2-index reindex T.DBF IDX.NTX",
       "IDX.NTX no concorda amb la taula; refeu-lo: kuvo2-index reindex T.DBF IDX.NTX",
       "IDX.NTX no concuerda con la tabla; reh\xC3\xA1galo: kuvo2-index reindex T.DBF IDX.NTX"},
      // Paths too long for the row: the command's name stays.
      {kLong + "IDX.NTX does not agree with the table (an entry points at record 140 of 139), so its order is not "
               "to be trusted; rebuild it: kuvo2-index reindex " + kLong + "T.DBF " + kLong + "IDX.NTX",
       "refeu-lo amb kuvo2-index reindex", "reh\xC3\xA1galo con kuvo2-index reindex"},
      {"I.NTX: the append of record 12 was cut short by a program that stopped; it was finished, and the index "
       "agrees with the table again",
       "I.NTX: un canvi que un programa aturat va deixar a mitges s'ha acabat", "I.NTX: un cambio que un programa"},
      {"T.DBF: a pack of the table was stopped and cannot be finished here (the folder or x can only be read); the "
       "table is read as it was before the pack, and not changed",
       "Un empaquetat aturat", "Un empaquetado detenido"},
      {std::string("the memo file ") + kLong + "T.dbt is missing; " + kLong +
           "T.DBF is only read, its memos empty",
       "Falta el fitxer de memos; la taula nom\xC3\xA9s es llegeix", "Falta el fichero de memos; la tabla solo se lee"},
      {"the memo file T.dbt is missing; T.DBF is only read, its memos empty",
       "Falta el fitxer de memos T.dbt; la taula nom\xC3\xA9s es llegeix", "Falta el fichero de memos T.dbt; la tabla solo se lee"},
      {"unknown code page mark 0x9F, read as 437", "desconeguda 0x9F; es llegeix com a 437", "desconocida 0x9F; se lee como 437"},
      {"code page 932 (mark 0x13) is double-byte, which is not shown; read as 437", "codis 932 \xC3\xA9s de doble byte",
       "c\xC3\xB3" "digos 932 es de doble byte"},
      {"something the table never said before", "el text sencer surt en acabar", "el texto entero sale al acabar"},
  };
  for (const Case& c : cases) {
    for (const bool catalan : {true, false}) {
      const std::string line = noteLine(catalan, c.note);
      SCOPED_TRACE(line);
      // Counted in characters, since an accented letter takes two bytes but one column.
      EXPECT_LE(characters(line), 80u);
      EXPECT_NE(line.find(catalan ? c.catalan : c.spanish), std::string::npos);
      // Pieces of the English notes: finding one means the note was passed through untranslated,
      // even if the expected part is there too.
      for (const char* english : {"does not agree", "rebuild", "was cut short", "cannot be finished", "missing", "unknown", "read as"})
        EXPECT_EQ(line.find(english), std::string::npos) << english;
    }
  }
}

// The system reasons are built with strerror at run time, so the cases follow the C library's own
// wording. The last error has no known reason and must still say that nothing was stored.
TEST(NoticeText, WriteErrorsSayTheReasonInTheInterfaceLanguage) {
  struct Case {
    std::string why;
    const char* catalan;
    const char* spanish;
  } cases[] = {
      {std::string("T.DBF: cannot write (") + std::strerror(ENOSPC) + ")", "No s'ha desat: el disc \xC3\xA9s ple",
       "No se ha guardado: el disco est\xC3\xA1 lleno"},
      {std::string("T.DBF: cannot write (") + std::strerror(EIO) + ")", "entrada i sortida", "entrada y salida"},
      {"T.dbt: the memo file is full", "el fitxer de memos \xC3\xA9s ple", "el fichero de memos est\xC3\xA1 lleno"},
      {"T.DBF: something else went wrong", "No s'ha desat: no s'ha pogut escriure", "No se ha guardado: no se ha podido"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(notStoredLine(true, c.why).find(c.catalan), std::string::npos) << notStoredLine(true, c.why);
    EXPECT_NE(notStoredLine(false, c.why).find(c.spanish), std::string::npos) << notStoredLine(false, c.why);
    EXPECT_LE(characters(notStoredLine(true, c.why)), 80u);
  }
}

TEST(NoticeText, FittingCutsByCharactersNotBytes) {
  EXPECT_EQ(fitted("abc", 3), "abc");
  // Six characters in seven bytes: over the limit of 5, so two characters stay and three dots fill
  // the rest. Cutting by bytes would count the accented letter twice.
  EXPECT_EQ(fitted("\xC3\xA0" "bcdef", 5), "\xC3\xA0" "b...");
  EXPECT_EQ(characters(fitted(std::string(100, 'x'), 80)), 80u);
  // A two-byte letter and a three-byte line-drawing sign: five bytes, two characters.
  EXPECT_EQ(characters("\xC3\xA9\xE2\x94\x82"), 2u);
}

}  // namespace
}  // namespace kuvo
