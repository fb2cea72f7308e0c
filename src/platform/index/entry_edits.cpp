#include "platform/index/entry_edits.h"

namespace kuvo::table {

void moveEntry(EntryEdits& index, std::uint32_t recno, const std::optional<std::string>& from,
               const std::optional<std::string>& to, const LowestHolder& lowestHolder) {
  if (!index.unique()) {
    if (from) index.removeEntry(*from, recno);
    if (to) index.insertEntry(*to, recno);
    return;
  }
  if (from) {
    index.removeEntry(*from, recno);
    // The next lowest record holding the old key is listed in its place.
    if (const std::uint32_t next = lowestHolder ? lowestHolder(*from) : 0; next != 0 && next != recno)
      index.insertEntry(*from, next);
  }
  if (!to) return;
  if (const std::uint32_t holder = index.holderOf(*to); holder != 0) {
    if (recno < holder) {  // a lower record now holds the key: it is the one listed
      index.removeEntry(*to, holder);
      index.insertEntry(*to, recno);
    }
    return;
  }
  index.insertEntry(*to, recno);
}

}  // namespace kuvo::table
