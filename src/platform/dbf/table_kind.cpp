/*
 * Turns a table header's version byte into its traits, starting from the struct's dBASE III
 * defaults and overriding only what differs.
 */
#include "platform/dbf/table_kind.h"

namespace kuvo::table {

std::optional<TableKind> tableKindOf(std::uint8_t version) {
  TableKind k;
  k.version = version;
  switch (version) {
    case 0x02: case 0xFB: k.name = "FoxBASE"; break;
    // Nothing is overridden, so 0x83 yields the same traits as 0x03 and differs only in the stored
    // version.
    case 0x03: case 0x83: break;
    case 0x05: case 0x43: case 0x63: case 0x7B: case 0x8B: case 0xCB:
      k.name = "dBASE IV";
      k.memo = MemoLayout::kDbase4;
      break;
    case 0x04: case 0x8C:
      k.name = "dBASE 7";
      k.memo = MemoLayout::kDbase4;
      break;
    case 0xF5:
      k.name = "FoxPro 2";
      k.memo = MemoLayout::kFoxPro;
      break;
    case 0x30: case 0x31: case 0x32:
      k.name = "Visual FoxPro";
      k.memo = MemoLayout::kFoxPro;
      k.visualFoxPro = true;
      break;
    case 0xE5:  // a memo file of a driver-specific layout
      k.name = "dBASE III (other memo file)";
      // The memo member still says kDbase3 here, so this flag must be heeded before that layout.
      k.readOnly = true;
      break;
    default: return std::nullopt;
  }
  return k;
}

}  // namespace kuvo::table
