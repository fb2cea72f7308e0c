// The description of one field of a table: its name, type letter, width
// and decimals, where it lies in a record, and whether this program can
// store into it. What the grid and the reader need to show and edit a
// value at its field's width; the table reads it from its header.
#pragma once

#include <cstdint>
#include <string>

namespace kuvo::table {

struct FieldDesc {
  std::string name;     // upper case as stored
  // C N F D L M of every member of the family; I Y B T V Q G P W of the
  // later ones (B: a double in Visual FoxPro tables, a binary memo in
  // dBASE IV ones); + O @ of dBASE 7.
  char type = 'C';
  int length = 0;
  int decimals = 0;
  int offset = 0;       // within the record (byte 0 is the deletion flag)
  bool writable = true; // false for fields this program never stores into

  // Visual FoxPro only. Bits of the record's hidden null-flags field: the
  // one set while the value is null (-1: not nullable), and for V and Q
  // fields the one set while the value is shorter than the field, its
  // length then in the field's last byte (-1: none).
  int nullBit = -1;
  int lengthBit = -1;
  // Filled by the writer of a new record from the descriptor's next value.
  bool autoIncrement = false;
  std::uint8_t flags = 0;  // the descriptor's flag byte, as read
  // A memo whose content is not text (picture, object, blob, a dBASE IV
  // binary memo): shown as a marker, never edited.
  bool binaryMemo = false;
  // The field's value is a memo kept in the memo file.
  bool inMemoFile = false;
  // dBASE 7 binary fields: I and + (long), O (double), @ (timestamp),
  // stored big-endian with the sign bit flipped (a negative double: every
  // bit), so that their bytes sort as their values.
  bool sortableBinary = false;
};

}  // namespace kuvo::table
