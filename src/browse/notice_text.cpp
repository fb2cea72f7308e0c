/*
 * Turns English notes and write errors into one Catalan or Spanish line by looking for fixed
 * phrases in them. The tests run in order and the first phrase found picks the sentence; a path,
 * command or number is cut out of the note and set into it. Sentences that carry a path are
 * offered with the most detailed first, and the first that fits the row is taken. The phrases must
 * match the wording of the incoming text exactly: a note worded otherwise falls through to the
 * general line at the end.
 */
#include "browse/notice_text.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <initializer_list>

namespace kuvo {
namespace {

constexpr std::size_t kRow = 80;

bool has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// A path as the user would type it here: without the current folder.
std::string fromHere(const std::string& path) {
  // With an error code the call does not throw, and a failure leaves the path whole. The slash
  // added to the folder keeps /data/shop from matching /data/shop2/a.
  std::error_code error;
  const std::string here = std::filesystem::current_path(error).string() + "/";
  return !error && path.compare(0, here.size(), here) == 0 ? path.substr(here.size()) : path;
}

// The first of `lines` that fits the row, else the last one cut.
std::string firstFitting(std::initializer_list<std::string> lines) {
  for (const std::string& line : lines)
    if (characters(line) <= kRow) return line;
  // The list must hold at least one line, since its last element is read here without a check.
  return fitted(*(lines.end() - 1), kRow);
}

// What a note is about: the path before its first ": " or " does not".
std::string subject(const std::string& note, const char* end) {
  // Without `end` in the note the subject is empty, not the whole note.
  const std::size_t at = note.find(end);
  return fromHere(at == std::string::npos ? std::string() : note.substr(0, at));
}

}  // namespace

std::size_t characters(const std::string& utf8) {
  std::size_t n = 0;
  // Bytes of the form 10xxxxxx continue a character and are not counted, so an accented letter
  // such as C3 A9 counts once.
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string fitted(const std::string& utf8, std::size_t columns) {
  if (characters(utf8) <= columns) return utf8;
  std::string out;
  std::size_t n = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    // Three places are left for the dots: at 80 columns the 78th character stops the loop, and 77
    // plus 3 make 80. Only a byte that begins a character can stop it, so none is cut in half.
    // `columns` must be at least 3, or the unsigned subtraction wraps round.
    if ((c & 0xC0) != 0x80 && ++n > columns - 3) break;
    out += utf8[i];
  }
  return out + "...";
}

std::string noteLine(bool catalan, const std::string& note) {
  if (has(note, " does not agree with the table")) {
    const std::string index = subject(note, " does not agree");
    // The 20 added below is the length of this phrase with its closing blank.
    const std::size_t at = note.find("kuvo2-index reindex ");
    std::string command;
    if (at != std::string::npos) {
      // The table and index paths as typed from here.
      const std::string names = note.substr(at + 20);
      // The last blank parts the two paths, so the first may hold blanks itself but the second may
      // not. Each is shortened on its own.
      const std::size_t space = names.rfind(' ');
      command = "kuvo2-index reindex " +
                (space == std::string::npos ? names : fromHere(names.substr(0, space)) + " " + fromHere(names.substr(space + 1)));
    }
    // The command with its paths goes first, then the command without them, then the sentence
    // without the index's path as well.
    if (catalan)
      return firstFitting({index + " no concorda amb la taula; refeu-lo: " + command,
                           index + " no concorda amb la taula; refeu-lo amb kuvo2-index reindex",
                           "L'\xC3\xADndex no concorda amb la taula; refeu-lo amb kuvo2-index reindex"});
    return firstFitting({index + " no concuerda con la tabla; reh\xC3\xA1galo: " + command,
                         index + " no concuerda con la tabla; reh\xC3\xA1galo con kuvo2-index reindex",
                         "El \xC3\xADndice no concuerda con la tabla; reh\xC3\xA1galo con kuvo2-index reindex"});
  }
  if (has(note, " was cut short by a program that stopped")) {
    const std::string index = subject(note, ": ");
    if (catalan)
      return firstFitting({index + ": un canvi que un programa aturat va deixar a mitges s'ha acabat",
                           "Un canvi que un programa aturat va deixar a mitges s'ha acabat"});
    return firstFitting({index + ": un cambio que un programa detenido dej\xC3\xB3 a medias se ha acabado",
                         "Un cambio que un programa detenido dej\xC3\xB3 a medias se ha acabado"});
  }
  if (has(note, "a pack of the table was stopped and cannot be finished here")) {
    if (catalan)
      return "Un empaquetat aturat no es pot acabar aqu\xC3\xAD: es llegeix la taula tal com era";
    return "Un empaquetado detenido no puede acabarse aqu\xC3\xAD: la tabla se lee como era antes";
  }
  if (has(note, "the memo file ") && has(note, " is missing")) {
    // 14 is the length of the phrase, so `from` stands on the path's first character.
    const std::size_t from = note.find("the memo file ") + 14;
    const std::string memo = fromHere(note.substr(from, note.find(" is missing") - from));
    if (catalan)
      return firstFitting({"Falta el fitxer de memos " + memo + "; la taula nom\xC3\xA9s es llegeix",
                           "Falta el fitxer de memos; la taula nom\xC3\xA9s es llegeix"});
    return firstFitting({"Falta el fichero de memos " + memo + "; la tabla solo se lee",
                         "Falta el fichero de memos; la tabla solo se lee"});
  }
  if (has(note, "unknown code page mark 0x")) {
    // Four characters are the 0x and two digits after it.
    const std::string mark = note.substr(note.find("0x"), 4);
    if (catalan) return "Marca de p\xC3\xA0gina de codis desconeguda " + mark + "; es llegeix com a 437";
    // The literal is split after \xB3 because a hex escape takes every hex digit that follows, and
    // the d would be read as part of it.
    return "Marca de p\xC3\xA1gina de c\xC3\xB3" "digos desconocida " + mark + "; se lee como 437";
  }
  if (has(note, ") is double-byte, which is not shown")) {
    const std::size_t at = note.find("code page ");
    // Takes what stands between the phrase, 10 characters long, and the next blank: "code page 932
    // (" gives 932. With no blank after it the count comes out huge, and substr stops at the end
    // of the note.
    const std::string page = at == std::string::npos ? std::string() : note.substr(at + 10, note.find(' ', at + 10) - at - 10);
    if (catalan) return "La p\xC3\xA0gina de codis " + page + " \xC3\xA9s de doble byte i no es mostra; es llegeix com a 437";
    return "La p\xC3\xA1gina de c\xC3\xB3" "digos " + page + " es de doble byte y no se muestra; se lee como 437";
  }
  if (catalan) return "Av\xC3\xADs de la taula; el text sencer surt en acabar la sessi\xC3\xB3";
  return "Aviso de la tabla; el texto entero sale al acabar la sesi\xC3\xB3n";
}

std::string notStoredLine(bool catalan, const std::string& why) {
  struct Reason {
    const char* found;  // in the engine's text
    const char* catalan;
    const char* spanish;
  };
  // The first five rows look for the system's own wording of the error, asked for at run time, so
  // they match only when `why` carries that same wording.
  const Reason reasons[] = {
      {std::strerror(ENOSPC), "el disc \xC3\xA9s ple", "el disco est\xC3\xA1 lleno"},
      {std::strerror(EDQUOT), "s'ha esgotat la quota de disc", "se ha agotado la cuota de disco"},
      {std::strerror(EROFS), "el disc nom\xC3\xA9s es pot llegir", "el disco solo se puede leer"},
      {std::strerror(EACCES), "no hi ha perm\xC3\xADs per escriure", "no hay permiso para escribir"},
      {std::strerror(EIO), "error d'entrada i sortida del disc", "error de entrada y salida del disco"},
      {"the memo file is full", "el fitxer de memos \xC3\xA9s ple", "el fichero de memos est\xC3\xA1 lleno"},
  };
  // Stands when no row matches, and sends the user to the full text told at the end.
  std::string reason = catalan ? "no s'ha pogut escriure (el motiu, en acabar)" : "no se ha podido escribir (el motivo, al acabar)";
  for (const Reason& r : reasons)
    if (has(why, r.found)) {
      reason = catalan ? r.catalan : r.spanish;
      break;
    }
  return fitted((catalan ? "No s'ha desat: " : "No se ha guardado: ") + reason, kRow);
}

}  // namespace kuvo
