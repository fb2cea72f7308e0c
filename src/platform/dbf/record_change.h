// The coordinator of one record change: a field store, a delete mark, an
// append or a memo store, with every index it moves, for none, one or any
// number of indexes of any format (through the index seam, order.h).
//
// The steps, the same for every count of indexes: every moving index's
// lock (and a shared hold of every index the change leaves alone); the
// old entries found before anything is written (an index that should list
// the record and does not refuses the change); each index's intent; the
// table's write (its memo first, when there is one); each index's entries
// moved in memory (the unique rule, entry_edits.h) and its new pages
// written; and only then every switch. A failure before the switches
// puts the table back and leaves every index as it was; one of a switch
// takes the switched ones back too. Termination signals wait until the
// change is whole or undone.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/index/order.h"
#include "platform/system/environment.h"

namespace kuvo::table {

// A record's move in one index: from its key before the change (none: a
// new record) to its key after.
struct IndexMove {
  Order* order;
  std::optional<std::string> oldKey;
  std::optional<std::string> newKey;
};

// The table's own side of the change.
struct TableWrite {
  // Writes the record; a new record's number is told to `announce` before
  // anything of it is written. Returns the record's number.
  std::function<std::uint32_t(const Order::Announce& announce)> write;
  // Puts back what `write` wrote, byte for byte, wherever it stopped.
  std::function<void()> undo;
};

class RecordChange {
 public:
  // `lowestHolder(order, key)`: the lowest record of the table, as it is
  // after the write, whose key in `order` is `key` (0: none).
  using LowestHolder = std::function<std::uint32_t(Order& order, std::string_view key)>;

  RecordChange(system::Environment& env, LowestHolder lowestHolder, double holdWait)
      : env_(env), lowestHolder_(std::move(lowestHolder)), holdWait_(holdWait) {}

  // Runs the change of record `recno` (0: a new record) that moves the
  // record in each of `moves` and leaves `bystanders` as they are; returns
  // the record's number. Throws what the steps throw (LockedError,
  // StoreRefused, CorruptFile, IoError) with every file as it was.
  std::uint32_t run(std::uint32_t recno, const std::vector<IndexMove>& moves, const std::vector<Order*>& bystanders,
                    const TableWrite& table);

 private:
  system::Environment& env_;
  LowestHolder lowestHolder_;
  double holdWait_;
};

}  // namespace kuvo::table
