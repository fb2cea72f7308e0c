// Index keys: the value of the key expression as exactly `length` bytes.
//   text     the bytes, padded with blanks or cut
//   date     YYYYMMDD, or 8 blanks for the empty date
//   logical  "T" or "F"
//   number   STR(value, length, decimals) with leading blanks (and a "-")
//            turned into "0"; a negative number then has every byte c
//            replaced by 0x5C - c, so that negatives sort first, in order.
#pragma once

#include <string>

#include "platform/values/value.h"

namespace kuvo::table {

// Throws StoreRefused when a number does not fit the key width.
std::string encodeKey(const Value& value, int length, int decimals);

}  // namespace kuvo::table
