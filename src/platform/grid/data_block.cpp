/*
 * Supplies a data block over a plain variable and turns values of each type into the text a cell
 * shows.
 */
#include "platform/grid/data_block.h"

#include <cstdio>

#include "platform/values/number_text.h"

namespace kuvo::grid {

DataBlock variableBlock(std::shared_ptr<Value> variable) {
  DataBlock block;
  // Both functions hold the shared pointer, so the variable lives at least as long as either of
  // them.
  block.get = [variable] { return *variable; };
  block.set = [variable](const Value& v) { *variable = v; };
  return block;
}

std::string displayText(const Value& value, const std::optional<table::FieldDesc>& field) {
  switch (value.type()) {
    case Value::Type::kText:
    case Value::Type::kMemo: return value.asText();
    case Value::Type::kNumber: {
      if (field && (field->type == 'N' || field->type == 'F'))
        return table::fieldNumberText(value, field->length, field->decimals);
      double v = value.asNumber();
      // Whole numbers lose their decimals and others get two: 3.0 gives "3" and 2.5 gives "2.50".
      if (v == static_cast<double>(static_cast<long long>(v))) return std::to_string(static_cast<long long>(v));
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.2f", v);
      return buf;
    }
    case Value::Type::kDate: {
      return table::dateText(value.asDate());
    }
    case Value::Type::kLogical: return value.asLogical() ? "T" : "F";
    case Value::Type::kNil: break;
  }
  return "";
}

}  // namespace kuvo::grid
