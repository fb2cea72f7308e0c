// The entries of one index while a change of it is under way: what a
// coordinator of record changes asks of every index format. Keys are the
// index's own key bytes, at its full key length; the edits stay in memory
// until the change's pages are written (order.h).
//
// The unique rule is written once, here, over these edits: a unique index
// lists, for each distinct key, the lowest record that holds it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kuvo::table {

class EntryEdits {
 public:
  virtual ~EntryEdits() = default;
  // A unique index lists only the first record of each key.
  virtual bool unique() const = 0;
  // Whether (key, recno) is an entry.
  virtual bool hasEntry(std::string_view key, std::uint32_t recno) = 0;
  // The record of the first entry under `key` (0: none).
  virtual std::uint32_t holderOf(std::string_view key) = 0;
  // Adds (key, recno) after every entry of an equal key.
  virtual void insertEntry(std::string_view key, std::uint32_t recno) = 0;
  // Takes (key, recno) out; CorruptFile when there is no such entry.
  virtual void removeEntry(std::string_view key, std::uint32_t recno) = 0;
};

// The lowest record of the table, as it is after the record's write, whose
// key in this index is `key` (0: none).
using LowestHolder = std::function<std::uint32_t(std::string_view key)>;

// Moves record `recno` from the entry under `from` (none: the index does
// not list it) to one under `to` (none: it leaves the index). In a unique
// index the record that `lowestHolder` names takes over the key the
// record leaves, and a key already listed goes to the lower of the two
// records. Throws what the edits throw.
void moveEntry(EntryEdits& index, std::uint32_t recno, const std::optional<std::string>& from,
               const std::optional<std::string>& to, const LowestHolder& lowestHolder);

}  // namespace kuvo::table
