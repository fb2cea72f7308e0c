// The members of the table family, told apart by the header's version
// byte, and what each means for reading and writing:
//
//   BYTE              MEMBER          MEMO FILE
//   0x02, 0xFB        FoxBASE         .dbt, dBASE III layout
//   0x03, 0x83        dBASE III       .dbt, dBASE III layout
//   0x05, 0x43, 0x63,
//   0x7B, 0x8B, 0xCB  dBASE IV/5      .dbt, dBASE IV layout
//   0x04, 0x8C        dBASE 7         .dbt, dBASE IV layout; 48-byte field
//                                     descriptors, only read
//   0xF5              FoxPro 2        .fpt
//   0x30, 0x31, 0x32  Visual FoxPro   .fpt; a 263-byte backlink area after
//                                     the field list, field flags, and a
//                                     hidden null-flags field
//
// 0x03 is written by dBASE IV and FoxPro too, for tables without memos.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/dbf/memo_shape.h"

namespace kuvo::table {

struct TableKind {
  std::uint8_t version = 0x03;
  const char* name = "dBASE III";
  MemoLayout memo = MemoLayout::kDbase3;  // the layout of its memo file
  bool visualFoxPro = false;
  // A member whose memo file this program cannot read: its memo fields
  // show their raw bytes, and nothing of it is written.
  bool readOnly = false;
};

// The kind a version byte names; nullopt for a byte no member uses.
std::optional<TableKind> tableKindOf(std::uint8_t version);

}  // namespace kuvo::table
