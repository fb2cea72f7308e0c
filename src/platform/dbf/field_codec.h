// A field's stored bytes and its value, both ways, for every type but the
// memo content itself (a memo field stores a block number; the table reads
// the memo from its memo file). Pure: no file is touched.
//
//   TYPE  STORED                                VALUE
//   C     text padded with blanks               text
//   V     text; shorter than the field when its  text, padded with blanks
//         length bit is set (length in the last  to the field's width
//         byte)
//   N F   right-aligned digits                  exact number
//   I     4-byte LE signed integer              number
//   Y     8-byte LE signed, ten-thousandths     exact number, 4 decimals
//   B     8-byte LE IEEE double                 number
//   D     YYYYMMDD, blanks when empty           date
//   T     4-byte LE Julian day, 4-byte LE ms     text "dd-mm-yy hh:mm:ss"
//   L     T t Y y / F f N n / ? blank           logical
// Anything else reads as its bytes, as text.
#pragma once

#include <string>
#include <string_view>

#include "platform/dbf/dbf_header.h"
#include "platform/values/date_time.h"
#include "platform/values/value.h"

namespace kuvo::table {

// The value of a field's stored bytes. `shortValue`: the field's length
// bit is set (V).
Value decodeField(const FieldDesc& field, std::string_view raw, bool shortValue = false);

// The date-time of a dBASE 7 timestamp (@) field's 8 bytes; the empty one
// for zeros or bytes that name no date-time.
DateTime dbase7Timestamp(std::string_view raw);

// The empty value of a field's type (what a blank record holds).
std::string blankBytes(const FieldDesc& field);

// What a store writes into a field.
struct EncodedField {
  std::string bytes;        // exactly the field's width
  bool shortValue = false;  // V: the value is shorter than the field
};

// The bytes that store `value` in `field` (empty for a memo field, whose
// pointer the table writes). `nearYear` is where a two-digit year of a
// typed date-time is taken near. Throws StoreRefused, naming `where` (the
// table's file), for a value of another type, a number that does not fit
// (its width and decimals, or the range of an I or Y field), or a day that
// is no date.
EncodedField encodeValue(const FieldDesc& field, const Value& value, const std::string& where, int nearYear = 2000);
// encodeValue's bytes.
inline std::string encodeField(const FieldDesc& field, const Value& value, const std::string& where) {
  return encodeValue(field, value, where).bytes;
}

}  // namespace kuvo::table
