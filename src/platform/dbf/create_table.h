// Creating a new, empty table (and its memo file when it has memo fields)
// in the dBASE III layout: version 0x03 or 0x83, header length 32n + 34
// (0x0D 0x00 after the descriptors), then the 0x1A end mark.
#pragma once

#include <string>
#include <vector>

#include "platform/system/environment.h"

namespace kuvo::table {

struct FieldSpec {
  std::string name;  // 1-10 characters: letters, digits, "_"
  char type;         // C N D L M
  int length;        // C up to 65535; N up to 20; D 8, L 1, M 10 are fixed
  int decimals = 0;
};

// Fails with StoreRefused on a bad field list, IoError when the file
// cannot be written; an existing file is replaced.
void createTable(const std::string& path, const std::vector<FieldSpec>& fields,
                 system::Environment& env = system::systemEnvironment());

}  // namespace kuvo::table
