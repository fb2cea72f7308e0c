// kuvo2-mksample <folder>: writes the sample table CLIENTS.DBF (with its
// memo file) and the index CLIENTS.NTX on the client name, for trying
// KUVO2 out. The data are invented and the same on every run.
#include <cstdio>
#include <exception>
#include <string>

#include "platform/codepage/cp437.h"
#include "platform/dbf/create_table.h"
#include "platform/ntx/ntx_build.h"
#include "platform/dbf/table.h"

namespace {

using kuvo::codepage::cp437::fromUtf8;
using kuvo::table::Value;

// The draws in main pick by position, so adding, removing or reordering entries in these lists
// changes the sample.
const char* kFirst[] = {"Núria", "Pere", "Jordi", "Montserrat", "Eloi", "Joan", "Mercè", "Iñigo", "María",
                        "José", "Lucía", "Begoña", "Ramón", "Francesc", "Gemma", "Oriol", "Laia", "Ramiro",
                        "Carme", "Sergi", "Marçal", "Inés", "Pau", "Anna"};
const char* kLast[] = {"Puig", "Ferrer", "Martínez", "García", "Vilà", "Soler", "Peña", "Muñoz", "Castell",
                       "Roig", "Bosch", "Pérez", "Fàbregas", "Llull", "Ibáñez", "Serra", "Comas", "Núñez"};
const char* kTowns[] = {"Barcelona", "Girona", "Lleida", "Tarragona", "Sabadell", "València", "Palma",
                        "Reus", "Vic", "Manresa", "Figueres", "Madrid", "Zaragoza", "Logroño", "Córdoba"};

// Capitals as old data files hold them: without the accents the code page
// has no capital for.
std::string capitals(const std::string& utf8) {
  // The keys are lower-case letters as UTF-8 byte sequences; an accented capital in the input is
  // not listed and passes through unchanged.
  static const std::pair<const char*, const char*> kMap[] = {
      {"à", "A"}, {"á", "A"}, {"è", "E"}, {"é", "É"}, {"í", "I"}, {"ï", "I"}, {"ò", "O"},
      {"ó", "O"}, {"ú", "U"}, {"ü", "Ü"}, {"ñ", "Ñ"}, {"ç", "Ç"}};
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    bool mapped = false;
    for (const auto& [from, to] : kMap) {
      std::string f(from);
      // Compares whole sequences and skips all their bytes: in "Núria" the two bytes of "ú" become
      // one "U", giving "NURIA".
      if (utf8.compare(i, f.size(), f) == 0) {
        out += to;
        i += f.size();
        mapped = true;
        break;
      }
    }
    if (mapped) continue;
    char c = utf8[i++];
    out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  }
  return out;
}

// Takes the array by reference, so the length comes from its type; a plain pointer does not
// compile.
template <typename T, std::size_t N>
constexpr std::size_t count(T (&)[N]) {
  return N;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kuvo2-mksample <folder>\n");
    return 2;
  }
  try {
    const std::string folder = argv[1];
    const std::string table = folder + "/CLIENTS.DBF";
    kuvo::table::createTable(table, {{"CODI", 'C', 6}, {"NOM", 'C', 28}, {"POBLACIO", 'C', 16}, {"SALDO", 'N', 10, 2},
                                     {"ALTA", 'D', 8}, {"ACTIU", 'L', 1}, {"NOTES", 'M', 10}});
    auto t = kuvo::table::Table::open(table);
    unsigned seed = 1998;
    auto next = [&seed](unsigned n) {
      // Unsigned arithmetic wraps by definition, which the generator relies on. The low 8 bits are
      // dropped because they repeat after short periods.
      seed = seed * 1103515245u + 12345u;
      return (seed >> 8) % n;
    };
    for (int i = 1; i <= 300; ++i) {
      t->appendBlank();
      char code[8];
      // Gives exactly the 6 characters of CODI, such as C00007, and leaves room for the closing
      // zero.
      std::snprintf(code, sizeof code, "C%05d", i);
      std::string name = std::string(kLast[next(count(kLast))]) + " " + kLast[next(count(kLast))] + ", " +
                         kFirst[next(count(kFirst))];
      t->storeField(1, Value::text(code));
      // Capitals come first, since the map matches UTF-8 bytes and not those of the code page.
      t->storeField(2, Value::text(fromUtf8(capitals(name))));
      t->storeField(3, Value::text(fromUtf8(kTowns[next(count(kTowns))])));
      // Ranges from -1000.00 to 2999.99.
      double balance = (static_cast<double>(next(400000)) - 100000.0) / 100.0;
      t->storeField(4, Value::number(balance));
      // Records 17, 34 and so on up to 289 keep a blank date. The others get year * 10000 + month
      // * 100 + day, with days up to 28 so that the date exists in every month.
      if (i % 17 != 0)
        t->storeField(5, Value::date((1985 + static_cast<int>(next(40))) * 10000 + (1 + static_cast<int>(next(12))) * 100 +
                                     1 + static_cast<int>(next(28))));
      t->storeField(6, Value::logical(next(4) != 0));
      if (i % 5 == 0) t->storeField(7, Value::memo(fromUtf8("Client des de fa anys; paga puntualment.")));
      // Record 10 is also a multiple of 5, so this must come second to replace the memo just
      // stored.
      if (i == 10) t->storeField(7, Value::memo(fromUtf8("Nota de dues línies:\r\nno es pot editar en una sola línia.")));
    }
    // Built once all 300 records are in place, so the index is made from the finished names.
    kuvo::table::createNtxIndex(*t, "NOM", folder + "/CLIENTS.NTX", false);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kuvo2-mksample: %s\n", e.what());
    return 1;
  }
  return 0;
}
