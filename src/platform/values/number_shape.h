// The width and decimals that hold every value of a numeric field as
// text. N and F fields have them in their descriptor; I, Y and B fields
// are binary in the record, so their width comes from what the type can
// hold: I 11 ("-2147483648"), Y 21 with its 4 decimals
// ("-922337203685477.5808"), B 20 with the descriptor's decimals (at most
// 18). The grid shows such fields at this shape, STR() of the bare field
// gives it, and an index key on the field is built at it.
#pragma once

#include <algorithm>

#include "platform/values/field_desc.h"

namespace kuvo::table {

struct NumberShape {
  int width = 0;
  int decimals = 0;
};

inline NumberShape numberShape(const FieldDesc& f) {
  switch (f.type) {
    case 'I':
    case '+': return {11, 0};  // '+': dBASE 7 autoincrement, a long
    case 'Y': return {21, 4};
    case 'B':
    case 'O': return {20, std::clamp(f.decimals, 0, 18)};  // 'O': dBASE 7 double
    default: return {f.length, f.decimals};
  }
}

}  // namespace kuvo::table
