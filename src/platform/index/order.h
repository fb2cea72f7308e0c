// The index seam: one index over a table's records, of any format. The
// table moves through it one record at a time; the order keeps its own
// cursor, which the table puts on the current record before moving from
// it. A record change reaches it only through the steps at the end, which
// the coordinator (dbf/record_change.h) runs for every index at once; an
// order knows nothing of the table's other indexes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files/read_hold.h"
#include "platform/index/entry_edits.h"
#include "platform/system/environment.h"
#include "platform/values/value.h"

namespace kuvo::table {

class Table;

class Order : public EntryEdits {
 public:
  virtual ~Order() = default;
  // The key expression as stored.
  virtual const std::string& expression() const = 0;
  // The file that holds the order (empty for one without a file).
  virtual std::string path() const { return {}; }
  // The key bytes of the table's current record.
  virtual std::string keyOf(Table& table) = 0;

  // Each returns the record number reached, or 0 when there is none (an
  // empty order, or a step past either end; the cursor then stays).
  virtual std::uint32_t top() = 0;
  virtual std::uint32_t bottom() = 0;
  virtual std::uint32_t next() = 0;
  virtual std::uint32_t prev() = 0;
  // While a whole-order scan runs (locate, copy), the order may skip its
  // per-step check for changes by other programs; it checks once at the
  // start.
  virtual void setScanning(bool scanning) = 0;
  // Every record number in the order, for whole-order copies.
  virtual void forEachRecno(const std::function<void(std::uint32_t)>& visit) = 0;
  // Puts the cursor on the entry (key, recno); false when it is missing.
  virtual bool seek(std::string_view key, std::uint32_t recno) = 0;
  // Puts the cursor on the first entry whose key is not below `key` and
  // returns its record, or 0 (the cursor then stays) when there is none.
  virtual std::uint32_t seekNear(std::string_view key) = 0;
  // Whether another program changed the order since this one last looked
  // (the cursor may no longer stand where the table's record now sorts).
  // Always false during a scan.
  virtual bool changedElsewhere() = 0;

  // How the order's keys follow field `field` of the table, for searches
  // that seek instead of walking: not at all; as the first `prefixLength`
  // bytes of its text (upper-cased or not); or as the field's own value
  // (a number or date in its key encoding).
  struct KeySearch {
    enum class Kind { kNo, kTextPrefix, kValue } kind = Kind::kNo;
    bool upper = false;
    std::size_t prefixLength = 0;
  };
  virtual KeySearch keySearchFor(int /*field*/) const { return {}; }
  // The key bytes this order stores for `value` (a key that is one field).
  virtual std::string keyOfValue(const Value& value) const = 0;
  // The key of the entry the cursor stands on.
  virtual std::string currentKey() = 0;
  // Walks the whole order, stopping at the first record number for which
  // `found` holds; returns it, or 0.
  virtual std::uint32_t firstRecnoWhere(const std::function<bool(std::uint32_t)>& found) = 0;

  // Holds the order's lock (shared) while the returned hold lives: no
  // program that keeps the order up to date changes a key or appends a
  // record meanwhile, so the table and the order read as one. Throws
  // LockedError when the lock cannot be had within `timeoutSeconds`.
  virtual ReadHold readHold(double /*timeoutSeconds*/) { return {}; }
  // The facts of the open file that holds the order (for identity checks
  // and change marks); none for an order without a file.
  virtual std::optional<system::FileInfo> fileInfo() const { return std::nullopt; }

  // What the table's last look for staleness found (Table::
  // checkIndexesCurrent): the record count it looked at, and whether the
  // order lacked records then.
  struct Currency {
    std::uint32_t checkedCount = 0;
    bool stale = false;
  };
  Currency& currency() { return currency_; }
  const Currency& currency() const { return currency_; }

  // What the order has to tell the user (an interrupted change finished,
  // a disagreement with the table met), each once; taken away by the call.
  std::vector<std::string> takeNotes() { return std::exchange(notes_, {}); }
  void addNote(std::string note) { notes_.push_back(std::move(note)); }

  // Whether keys can be maintained (false for an index opened read-only
  // or with a condition this program does not evaluate).
  virtual bool updatable() const = 0;
  // A record change, in steps (EntryEdits are made between noteIntent
  // and writeChange, in memory):
  //   beginChange    takes the order's lock exclusively (LockedError) and
  //                  reads the index anew
  //   noteIntent     records the record about to change, before its write
  //                  (`oldKey`: its key before; none for an append), for
  //                  the next program to finish the change after a kill
  //   writeChange    writes the new pages; the old tree still stands
  //   switchChange   makes the new tree the index (one small write)
  //   unswitchChange takes a switch back (the old tree is whole until
  //                  endChange): the index as it was
  //   abandonChange  forgets a change not switched: the index as it was
  //   endChange      settles a switched change and lets the lock go; it
  //                  follows every beginChange that returned
  using Announce = std::function<void(std::uint32_t recno)>;
  virtual void beginChange() = 0;
  virtual void noteIntent(bool append, std::uint32_t recno, std::string_view oldKey) = 0;
  virtual void writeChange() = 0;
  virtual void switchChange() = 0;
  virtual void unswitchChange() = 0;
  virtual void abandonChange() = 0;
  virtual void endChange() = 0;

 private:
  std::vector<std::string> notes_;
  Currency currency_;
};

}  // namespace kuvo::table
