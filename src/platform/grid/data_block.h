// Data blocks: how a column or an edit field reads and writes its value.
// A block may carry the description of the field it stands for, so that
// values can be shown at the field's width and decimals; the binding of
// blocks to a table's fields is the browse's (browse/field_block.h).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/codepage/code_pages.h"
#include "platform/values/field_desc.h"
#include "platform/values/value.h"

namespace kuvo::grid {

using table::Value;

struct DataBlock {
  std::function<Value()> get;
  std::function<void(const Value&)> set;  // empty: the block only reads
  std::optional<table::FieldDesc> field;  // set for blocks that stand for a field
  // Whether the current record's bytes are no value of the field's type
  // (a memo pointer to no memo, a number field holding no number).
  std::function<bool()> damaged;
  // Whether the current record's value is null (Visual FoxPro): shown as
  // a blank cell, and an edit starts from an empty buffer.
  std::function<bool()> null;
  // For a memo: whether the current record has one, found without reading
  // it (a memo cell shows whether it is empty, never its text).
  std::function<bool()> hasContent;
  // The code page of the block's text (a table's, or the program's 437).
  codepage::CodePage page = codepage::kCodePage437;
  // A memo field whose memo file is missing: every cell shows the
  // "lost" marker, and nothing is stored.
  bool memoFileMissing = false;

  Value operator()() const { return get(); }
  void operator()(const Value& v) const {
    if (set) set(v);
  }
  bool isMemo() const { return field && field->type == 'M' && field->writable; }
};

// A block that reads and writes a variable.
DataBlock variableBlock(std::shared_ptr<Value> variable);

// A value as text in its default form: text as it is, numbers at the
// field's width and decimals (or plainly), dates as dd-mm-yy, logicals as
// T or F.
std::string displayText(const Value& value, const std::optional<table::FieldDesc>& field);

}  // namespace kuvo::grid
