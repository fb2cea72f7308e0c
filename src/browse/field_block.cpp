/*
 * Binds a table field to the grid through closures. shownField reduces the stored type to one the
 * grid knows, and fieldBlock pairs that description with functions that read, store and test the
 * field. The closures keep a plain pointer to the table and the field number, so the table must
 * outlive the block; they work on whichever record is current when called.
 */
#include "browse/field_block.h"

#include <algorithm>
#include <cstring>

#include "platform/expr/expression.h"
#include "platform/values/date_time.h"
#include "platform/values/number_shape.h"

namespace kuvo {

using table::Value;

table::FieldDesc shownField(const table::FieldDesc& f) {
  table::FieldDesc s = f;
  // Tested before the switch, so a binary memo becomes a marker whatever its type letter; "<bin>"
  // gives a length of 5.
  if (f.binaryMemo || f.type == 'Q') {
    s.type = 'C';
    s.length = static_cast<int>(std::strlen(kBinaryMarker));
    s.decimals = 0;
    s.writable = false;
    return s;
  }
  switch (f.type) {
    case 'I':
    case '+':  // dBASE 7 autoincrement
    case 'Y':
    case 'B':
    case 'O': {  // dBASE 7 double
      const table::NumberShape shape = table::numberShape(f);
      s.type = 'N';
      s.length = shape.width;
      s.decimals = shape.decimals;
      break;
    }
    case 'T':
    case '@':  // dBASE 7 timestamp
      s.type = 'T';
      s.length = static_cast<int>(table::kDateTimeTextWidth);
      break;
    case 'V': s.type = 'C'; break;
    default: break;
  }
  return s;
}

std::optional<grid::DataBlock> fieldBlock(const std::string& name, table::Table& t) {
  const int index = t.fieldIndexOf(table::upperAscii(name));
  // Field numbers start at 1, so 0 is free to mean that no field has this name.
  if (index == 0) return std::nullopt;
  return fieldBlock(index, t);
}

grid::DataBlock fieldBlock(int index, table::Table& t) {
  grid::DataBlock block;
  table::Table* tp = &t;
  const table::FieldDesc& f = t.fieldDesc(index);
  block.field = shownField(f);
  block.set = [tp, index](const Value& v) { tp->storeField(index, v); };
  if (f.nullBit >= 0) block.null = [tp, index] { return tp->fieldNull(index); };
  // Asks the stored description f: in block.field a Q has already become C.
  if (f.binaryMemo || f.type == 'Q') {
    // Never read: only whether there is something to mark.
    block.get = [tp, index, memo = f.binaryMemo] {
      const bool present = memo ? tp->hasMemo(index) : !tp->fieldNull(index);
      return Value::text(present ? kBinaryMarker : "");
    };
  } else if (block.isMemo() && !t.missingMemoPath().empty()) {
    block.memoFileMissing = true;
    // The table is not asked for the text at all; each record reads as an empty memo.
    block.get = [] { return Value::memo(""); };
  } else if (block.isMemo()) {
    block.damaged = [tp, index] { return tp->fieldDamaged(index); };
    block.get = [tp, index] { return tp->fieldDamaged(index) ? Value::memo("") : tp->fieldValue(index); };
    block.hasContent = [tp, index] { return tp->hasMemoText(index); };
  } else {
    // Goes by the stored type, so I, Y, B, + and O fields, though shown as N, get no damage test.
    if (f.type == 'N' || f.type == 'F') block.damaged = [tp, index] { return tp->fieldDamaged(index); };
    block.get = [tp, index] { return tp->fieldValue(index); };
  }
  return block;
}

}  // namespace kuvo
