// A copy of the bundled sample table (300 clients, a memo file and an
// index on the name) in a scratch folder, and the real program run there.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/pty_program.h"
#include "support/table_files.h"

namespace kuvo::testing {

struct SampleCopy {
  ScratchDir dir;
  SampleCopy() {
    for (const char* f : {"CLIENTS.DBF", "CLIENTS.NTX", "CLIENTS.dbt"})
      std::filesystem::copy_file(std::string(KUVO2_SAMPLE_DIR) + "/" + f, dir.path(f));
  }
  // The program with `args`, in the folder, on an 80x25 terminal.
  PtyProgram run(std::vector<std::string> args, std::vector<std::string> env = {}) {
    return PtyProgram(args, {.rows = 25, .cols = 80, .workDir = dir.dir().string(), .extraEnv = std::move(env)});
  }
  std::string path(const char* f) const { return dir.path(f); }
};

}  // namespace kuvo::testing
