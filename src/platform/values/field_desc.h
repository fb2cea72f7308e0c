// The description of one field of a table: its name, type letter, width
// and decimals, where it lies in a record, and whether this program can
// store into it. What the grid and the reader need to show and edit a
// value at its field's width; the table reads it from its header.
#pragma once

#include <string>

namespace kuvo::table {

struct FieldDesc {
  std::string name;     // upper case as stored
  char type = 'C';      // C N F D L M, or a letter of another dialect
  int length = 0;
  int decimals = 0;
  int offset = 0;       // within the record (byte 0 is the deletion flag)
  bool writable = true; // false for types this engine does not store
};

}  // namespace kuvo::table
