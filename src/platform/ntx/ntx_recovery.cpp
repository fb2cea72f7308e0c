/*
 * Joins the index file's recovery to the table. NtxFile::finishInterrupted decides what to repair
 * and gets the table's side through two callbacks; its result becomes the user's note.
 */
#include "platform/ntx/ntx_recovery.h"

#include "platform/dbf/table.h"
#include "platform/files/errors.h"
#include "platform/ntx/ntx_order.h"

namespace kuvo::table {

std::optional<std::string> finishInterruptedChange(Table& table, ntx::NtxFile& file, const Expression& expression) {
  const ntx::Header& h = file.header();
  auto keyOfRecord = [&](std::uint32_t recno) -> std::optional<std::string> {
    // A record the table lacks has no key: with 10 records, number 11 gives nullopt.
    if (recno == 0 || recno > table.recordCount()) return std::nullopt;
    table.goTo(recno);
    return evaluateKey(expression, table, h);
  };
  // Evaluates the key record by record in natural order, using no index, and returns 0 when no
  // record gives `key`.
  auto lowestHolder = [&](std::string_view key) {
    std::uint32_t found = 0;
    table.scanNatural([&](Table& t) {
      if (evaluateKey(expression, t, h) != key) return false;
      found = t.recno();
      return true;
    });
    return found;
  };
  std::optional<ntx::NtxFile::Intent> finished;
  try {
    finished = file.finishInterrupted(keyOfRecord, lowestHolder);
  } catch (const LockedError&) {
    return std::nullopt;
  }
  if (!finished) return std::nullopt;
  return file.path() + ": " + (finished->kind == ntx::NtxFile::Intent::Kind::kAppend ? "the append of record "
                                                                                      : "a change of record ") +
         std::to_string(finished->recno) +
         " was cut short by a program that stopped; it was finished, and the index agrees with the table again";
}

}  // namespace kuvo::table
