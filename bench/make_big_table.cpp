// kuvo2-mkbig <file.dbf> <records>: writes a big table for trying things out.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "big_table.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kuvo2-mkbig <file.dbf> <records>\n");
    return 2;
  }
  try {
    kuvo::bench::writeBigTable(argv[1], static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kuvo2-mkbig: %s\n", e.what());
    return 1;
  }
  return 0;
}
