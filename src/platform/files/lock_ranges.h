// The byte ranges programs of this file family lock to share tables and
// indexes. The ranges lie far past any real file's end, so locking them
// never blocks reading or writing the data itself.
//
//   table: record r       kLockBase + r, length 1
//          append         kLockBase, length 1 (also serialises memo allocation)
//          whole table    kLockBase, length kLockBase + 1 (an exclusive user)
//          in use         kTableInUseByte, length 1 (ours): every program of
//                         this suite holds it shared while it has the table
//                         open; a rewrite of the whole table (pack) needs it
//                         exclusive, so it never replaces a file under a
//                         reader of ours. Other programs lock nothing there.
//   index: the index      [kLockBase, kLockBase + kIndexLockLength), exclusive
//                         to change it, shared to read it
//          writer intent  kIndexIntentByte, length 1 (ours; see ntx_lock.h)
#pragma once

#include <cstdint>

namespace kuvo::table {

constexpr std::uint64_t kLockBase = 1000000000ull;
constexpr std::uint64_t kIndexLockLength = 1000000000ull;
constexpr std::uint64_t kIndexIntentByte = 999999000ull;
constexpr std::uint64_t kTableInUseByte = 999999500ull;

}  // namespace kuvo::table
