// Data blocks: how a column or an edit field reads and writes its value.
// A field access block is bound to one field of one open table (its work
// area) and carries the field's description, so that values can be shown
// at the field's width and decimals without asking the table again.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/console/code_pages.h"
#include "platform/dbf/dbf_header.h"
#include "platform/dbf/table.h"
#include "platform/values/value.h"

namespace kuvo::grid {

using table::Value;

struct DataBlock {
  std::function<Value()> get;
  std::function<void(const Value&)> set;  // empty: the block only reads
  std::optional<table::FieldDesc> field;  // set for field access blocks
  // Whether the current record's bytes are no value of the field's type
  // (a memo pointer to no memo, a number field holding no number).
  std::function<bool()> damaged;
  // The code page of the block's text (a table's, or the program's 437).
  console::CodePage page = console::kCodePage437;

  Value operator()() const { return get(); }
  void operator()(const Value& v) const {
    if (set) set(v);
  }
  bool isMemo() const { return field && field->type == 'M' && field->writable; }
};

// The block of field `name` of `table`: reads the current record, stores
// into it. Null when the table has no such field. A memo whose pointer is
// damaged reads as an empty memo here (the grid marks it), so that a new
// memo can be typed over it; a number field that holds no number reads as
// 0 (the grid shows asterisks, an edit starts empty).
std::optional<DataBlock> fieldBlock(const std::string& name, table::Table& table);

// A block that reads and writes a variable.
DataBlock variableBlock(std::shared_ptr<Value> variable);

// A value as text in its default form: text as it is, numbers at the
// field's width and decimals (or plainly), dates as dd-mm-yy, logicals as
// T or F.
std::string displayText(const Value& value, const std::optional<table::FieldDesc>& field);

}  // namespace kuvo::grid
