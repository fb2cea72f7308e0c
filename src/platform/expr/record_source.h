// What an expression reads from: the fields of a current record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/values/field_desc.h"
#include "platform/values/value.h"

namespace kuvo::table {

class RecordSource {
 public:
  virtual ~RecordSource() = default;
  // 1-based number of the field with this (upper-case) name, 0 if none.
  virtual int fieldIndexOf(std::string_view upperName) const = 0;
  virtual const FieldDesc& fieldDesc(int index) const = 0;
  virtual Value fieldValue(int index) = 0;
  virtual std::uint32_t recno() const = 0;
  virtual bool deleted() const = 0;
};

}  // namespace kuvo::table
