// The byte ranges programs of this file family lock to share tables and
// indexes. The ranges lie far past any real file's end, so locking them
// never blocks reading or writing the data itself.
//
//   table: record r       kLockBase + r, length 1
//          append         kLockBase, length 1 (also serialises memo allocation)
//          whole table    kLockBase, length kLockBase + 1 (an exclusive user)
//   index: the index      [kLockBase, kLockBase + kIndexLockLength), exclusive
//                         to change it, shared to read it
//          writer intent  kIndexIntentByte, length 1 (ours; see ntx_lock.h)
#pragma once

#include <cstdint>

namespace kuvo::table {

constexpr std::uint64_t kLockBase = 1000000000ull;
constexpr std::uint64_t kIndexLockLength = 1000000000ull;
constexpr std::uint64_t kIndexIntentByte = 999999000ull;

}  // namespace kuvo::table
