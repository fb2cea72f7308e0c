/*
 * Gives table tests their scratch files and two text dumps of a table to compare, one made by the
 * engine and one by a Python script. Both use one line per field, "number|name|value", so
 * agreement can be checked as plain string equality. canonicalDump moves the table's current
 * record as it goes and leaves it moved.
 */
#include "support/table_files.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/codepage/cp437.h"
#include "platform/values/number_text.h"

namespace kuvo::testing {

ScratchDir::ScratchDir() {
  std::random_device rd;
  // The process id and a random number keep apart tests that run at the same time or create
  // several folders.
  dir_ = std::filesystem::temp_directory_path() /
         ("kuvo2-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(dir_);
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The overload with an error code is used so that a failed removal doesn't throw out of the
  // destructor.
  std::filesystem::remove_all(dir_, ec);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

namespace {

// Code-page-437 text as the independent reader decodes it: control bytes
// stay control characters.
std::string decoded(const std::string& raw) {
  std::string out;
  for (char c : raw) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) out += c;
    else codepage::cp437::appendUtf8(out, codepage::cp437::toUnicode(static_cast<std::uint8_t>(c)));
  }
  return out;
}

}  // namespace

std::string canonicalDump(table::Table& t) {
  std::string out;
  int n = 0, deleted = 0;
  const std::uint32_t count = t.recordCount();
  for (std::uint32_t r = 1; r <= count; ++r) {
    t.goTo(r);  // record order, whatever the controlling order
    if (t.deleted()) {
      ++deleted;
      continue;
    }
    // Only live records are numbered: if record 1 is deleted, record 2 is dumped as number 1.
    ++n;
    for (int i = 1; i <= t.fieldCount(); ++i) {
      const auto& f = t.fieldDesc(i);
      std::string raw(t.rawField(i));
      bool blank = raw.find_first_not_of(' ') == std::string::npos;
      std::string text;
      switch (f.type) {
        case 'C':
          while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\0')) raw.pop_back();
          text = decoded(raw);
          break;
        case 'N':
        case 'F':
          if (blank) text = "blank";
          else {
            // The number is formatted in a width of 40 with the field's own decimals, then the
            // leading blanks are cut off.
            text = table::strOf(t.fieldValue(i), 40, f.decimals);
            text.erase(0, text.find_first_not_of(' '));
          }
          break;
        case 'D': {
          int d = t.fieldValue(i).asDate();
          char buf[16];
          // The date is a number of the form yyyymmdd: 19991231 gives 1999, then 199912 % 100 =
          // 12, then 31. Zero stands for an empty date.
          std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d / 10000, (d / 100) % 100, d % 100);
          text = d == 0 ? "blank" : buf;
          break;
        }
        case 'L':
          text = raw == " " || raw == "?" ? "blank" : t.fieldValue(i).asLogical() ? "T" : "F";
          break;
        case 'M':
          // This continue belongs to the field loop, so the field gets no line at all instead of
          // an empty one.
          if (!f.writable) continue;
          text = decoded(t.fieldValue(i).asText());
          break;
        default: continue;
      }
      out += std::to_string(n) + "|" + f.name + "|" + text + "\n";
    }
  }
  out += "deleted|" + std::to_string(deleted) + "\n";
  return out;
}

std::string independentDump(const std::string& path) {
  std::string command = "/usr/bin/python3 " KUVO2_SOURCE_DIR "/tests/tools/dbf_dump.py '" + path + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  int status = ::pclose(pipe);
  // When the script fails, its error text is returned behind a prefix, so a comparison with the
  // engine's dump fails and shows the reason.
  return status == 0 ? out : "dbfread failed: " + out;
}

std::string realFixture(const std::string& name) { return KUVO2_FIXTURES_DIR "/" + name; }

}  // namespace kuvo::testing
