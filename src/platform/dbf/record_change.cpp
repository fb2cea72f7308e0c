#include "platform/dbf/record_change.h"

#include "platform/files/errors.h"

namespace kuvo::table {
namespace {

// Forgets the change in every order begun and lets each go; nothing of it
// may stop the others.
void abandonAll(const std::vector<Order*>& begun) {
  for (Order* o : begun) {
    try {
      o->abandonChange();
    } catch (...) {
    }
    try {
      o->endChange();
    } catch (...) {
    }
  }
}

void undoQuietly(const TableWrite& table) {
  try {
    if (table.undo) table.undo();
  } catch (...) {
    // An intent left in an index lets the next program finish the change.
  }
}

}  // namespace

std::uint32_t RecordChange::run(std::uint32_t recno, const std::vector<IndexMove>& moves,
                                const std::vector<Order*>& bystanders, const TableWrite& table) {
  const bool append = recno == 0;
  // The indexes the change leaves alone are held too, shared, until it is
  // done: while another program changes or rebuilds any index of the
  // table, a key change waits for it or is refused, never passes it.
  std::vector<ReadHold> holds;
  for (Order* o : bystanders) holds.push_back(o->readHold(holdWait_));
  const auto held = env_.holdTermination();
  std::vector<Order*> begun;
  bool written = false;
  try {
    // Every moving index's lock before anything is written: one that
    // cannot be had refuses the change with every file as it was.
    for (const IndexMove& m : moves) {
      m.order->beginChange();
      begun.push_back(m.order);
    }
    // The old entries, found before the write. A unique index need not
    // list the record (another one holds its key).
    std::vector<std::optional<std::string>> from(moves.size());
    if (!append)
      for (std::size_t i = 0; i < moves.size(); ++i) {
        const IndexMove& m = moves[i];
        if (!m.oldKey) continue;
        if (m.order->hasEntry(*m.oldKey, recno)) from[i] = m.oldKey;
        else if (!m.order->unique())
          throw CorruptFile(m.order->path() + ": the index has no entry for record " + std::to_string(recno) +
                            " under its old key; rebuild the index");
      }
    auto announce = [&](std::uint32_t r) {
      for (const IndexMove& m : moves) m.order->noteIntent(append, r, m.oldKey ? *m.oldKey : std::string());
      written = true;  // from here on, a failure puts the table back
    };
    if (!append) announce(recno);
    recno = table.write(announce);
    written = true;
    for (std::size_t i = 0; i < moves.size(); ++i) {
      Order& o = *moves[i].order;
      moveEntry(o, recno, from[i], moves[i].newKey, [&](std::string_view key) { return lowestHolder_(o, key); });
      o.writeChange();
    }
  } catch (...) {
    if (written) undoQuietly(table);
    abandonAll(begun);
    throw;
  }
  // Every new tree is written: the switches, one small write in place
  // each. One that fails (a failing disk) takes the others back: until
  // the change settles, every old tree is whole.
  std::size_t switched = 0;
  try {
    for (; switched < moves.size(); ++switched) moves[switched].order->switchChange();
  } catch (...) {
    undoQuietly(table);
    for (std::size_t i = 0; i < moves.size(); ++i) {
      Order& o = *moves[i].order;
      try {
        if (i < switched) o.unswitchChange();
        else o.abandonChange();
      } catch (...) {
      }
      try {
        o.endChange();
      } catch (...) {
      }
    }
    throw;
  }
  for (const IndexMove& m : moves) m.order->endChange();
  return recno;
}

}  // namespace kuvo::table
