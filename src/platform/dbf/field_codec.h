// A field's stored bytes and its value, both ways, for every type but the
// memo text itself (a memo field stores a block number; the table reads
// the text from its memo file). Pure: no file is touched.
#pragma once

#include <string>
#include <string_view>

#include "platform/dbf/dbf_header.h"
#include "platform/values/value.h"

namespace kuvo::table {

// The value of a field's stored bytes: C text as stored; N and F numbers
// (wide N fields of other dialects as text); D dates (blanks or any
// non-digit: the empty date); L true for T, t, Y, y; anything else text.
Value decodeField(const FieldDesc& field, std::string_view raw);

// The bytes that store `value` in `field`, exactly the field's width
// (empty for a memo field, whose pointer the table writes). Throws
// StoreRefused, naming `where` (the table's file), for a value of another
// type, a number that does not fit, or a day that is no date.
std::string encodeField(const FieldDesc& field, const Value& value, const std::string& where);

}  // namespace kuvo::table
