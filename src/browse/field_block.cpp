#include "browse/field_block.h"

#include "platform/expr/expression.h"

namespace kuvo {

using table::Value;

std::optional<grid::DataBlock> fieldBlock(const std::string& name, table::Table& t) {
  const int index = t.fieldIndexOf(table::upperAscii(name));
  if (index == 0) return std::nullopt;
  grid::DataBlock block;
  table::Table* tp = &t;
  block.field = t.fieldDesc(index);
  block.set = [tp, index](const Value& v) { tp->storeField(index, v); };
  if (block.isMemo()) {
    block.damaged = [tp, index] { return tp->fieldDamaged(index); };
    block.get = [tp, index] { return tp->fieldDamaged(index) ? Value::memo("") : tp->fieldValue(index); };
  } else {
    if (block.field->type == 'N' || block.field->type == 'F')
      block.damaged = [tp, index] { return tp->fieldDamaged(index); };
    block.get = [tp, index] { return tp->fieldValue(index); };
  }
  return block;
}

}  // namespace kuvo
