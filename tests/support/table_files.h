// Helpers for table-engine tests: a scratch folder per test, raw file
// bytes, and the canonical dump that an independent reader also produces.
#pragma once

#include <filesystem>
#include <string>

#include "platform/dbf/table.h"

namespace kuvo::testing {

// A fresh folder under the system temp folder, removed afterwards.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

// Every active record of the open table in the dump format of
// tests/tools/dbf_dump.py, in record order.
std::string canonicalDump(table::Table& t);

// The same dump by python3-dbfread; empty when it could not run.
std::string independentDump(const std::string& path);

// Where the real fixture tables live (copied in the shared folder).
std::string realFixture(const std::string& name);

}  // namespace kuvo::testing
