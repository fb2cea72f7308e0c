// kuvo2-pictures <sample folder> <output folder>: runs the real program on
// a copy of the sample table and writes the README's pictures (SVG):
// the browse, the search bar, the help screen and the error screen.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/pty_program.h"
#include "e2e/svg_picture.h"

namespace fs = std::filesystem;
using kuvo::testing::PtyProgram;

namespace {

void save(const PtyProgram& p, const fs::path& file) {
  std::ofstream(file) << kuvo::testing::screenSvg(p);
  std::printf("%s\n", file.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kuvo2-pictures <sample folder> <output folder>\n");
    return 2;
  }
  const fs::path out = argv[2];
  fs::create_directories(out);
  const fs::path work = fs::temp_directory_path() / "kuvo2-pictures";
  fs::remove_all(work);
  fs::create_directories(work);
  for (const char* f : {"CLIENTS.DBF", "CLIENTS.NTX", "CLIENTS.dbt"}) fs::copy_file(fs::path(argv[1]) / f, work / f);
  PtyProgram::Options options{.rows = 25, .cols = 80, .workDir = work.string()};
  {
    PtyProgram p({"CLIENTS.DBF", "CLIENTS.NTX"}, options);
    p.waitForText("Rec #");
    p.settle();
    for (const char* k : {"\x1b[B", "\x1b[B", "\x1b[B", "\x1b[C"}) {
      p.send(k);
      p.settle(0.1);
    }
    save(p, out / "browse.svg");
    p.send("\x1b" "f");
    p.settle();
    save(p, out / "search.svg");
    p.send("\x1b");
    p.settle();
    p.send("\x1bOP");
    p.settle();
    save(p, out / "help.svg");
    p.send(" ");
    p.settle();
    p.send("\x1b");
    p.waitExit();
  }
  {
    PtyProgram p({"NOFILE.DBF"}, options);
    p.waitForText("ERROR");
    p.settle();
    save(p, out / "error.svg");
    p.send(" ");
    p.waitExit();
  }
  fs::remove_all(work);
  return 0;
}
