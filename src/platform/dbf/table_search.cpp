// Table::locateField: the search of a field's value, in natural order by a
// block scan, in index order by a seek in the index when the key follows
// the field, else by a scan and one walk over the index pages.
#include <algorithm>
#include <vector>

#include "platform/files/errors.h"
#include "platform/expr/expression.h"
#include "platform/dbf/table.h"

namespace kuvo::table {

bool Table::locateField(int field, const Value& wanted) {
  if (!order_) return scanNatural([&](Table& t) { return t.fieldMatches(field, wanted); });
  // One hold of the index for the whole search: keys do not move under it.
  const ReadHold hold = order_->readHold(kReadWait);
  const Order::KeySearch how = order_->keySearchFor(field);
  if (how.kind == Order::KeySearch::Kind::kNo) return scanThenWalk(field, wanted);
  return seekField(field, wanted, how);
}

bool Table::seekField(int field, const Value& wanted, const Order::KeySearch& how) {
  // The keys every match must have: those beginning with the typed text
  // (its capitals under UPPER, as much of it as the key holds), or the one
  // key of a number or date. Candidates run from the first such key for
  // as long as keys qualify; the first whose record matches is the first
  // match in index order.
  std::string probe;
  if (how.kind == Order::KeySearch::Kind::kTextPrefix) {
    if (!wanted.isText()) return scanThenWalk(field, wanted);
    if (wanted.asText().size() > static_cast<std::size_t>(fieldDesc(field).length))
      return landOn(0);  // longer than the field: no record can begin with it
    probe = how.upper ? upperAscii(wanted.asText()) : wanted.asText();
    if (probe.size() > how.prefixLength) probe.resize(how.prefixLength);
  } else {
    try {
      probe = order_->keyOfValue(wanted);
    } catch (const StoreRefused&) {
      return landOn(0);  // a number wider than any key: no record holds it
    }
  }
  const bool prefix = how.kind == Order::KeySearch::Kind::kTextPrefix;
  const std::uint32_t count = recordCount();
  std::uint32_t recno = order_->seekNear(probe);
  while (recno != 0) {
    const std::string key = order_->currentKey();
    const bool qualifies = prefix ? key.compare(0, probe.size(), probe) == 0 : key == probe;
    if (!qualifies) break;
    if (recno <= count) {
      recno_ = recno;
      eof_ = false;
      loadRecord();
      if (fieldMatches(field, wanted)) return landOn(recno);
    }
    recno = order_->next();
  }
  return landOn(0);
}

bool Table::scanThenWalk(int field, const Value& wanted) {
  // Which records match, from a block scan at the speed of natural order
  // (one bit a record), with the index keys of the first few; then the
  // first match in index order. Few matches: their keys, smallest first,
  // are sought in the index, and the first entry of a match under a key is
  // the one. Many: one walk over the index pages meets one soon.
  constexpr std::size_t kSoughtMatches = 64;
  const std::uint32_t count = recordCount();
  std::vector<bool> matches(static_cast<std::size_t>(count) + 1, false);
  std::vector<std::string> keys;
  std::size_t found = 0;
  scanNatural([&](Table& t) {
    if (!t.fieldMatches(field, wanted)) return false;
    matches[t.recno()] = true;
    if (++found <= kSoughtMatches) keys.push_back(order_->keyOf(t));
    return false;
  });
  if (found == 0) return landOn(0);
  auto isMatch = [&](std::uint32_t recno) { return recno <= count && matches[recno]; };
  if (found > kSoughtMatches) return landOn(order_->firstRecnoWhere(isMatch));
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  for (const std::string& key : keys) {
    // A unique index lists one record of a key, which may be no match:
    // then the next key.
    for (std::uint32_t recno = order_->seekNear(key); recno != 0 && order_->currentKey() == key;
         recno = order_->next())
      if (isMatch(recno)) return landOn(recno);
  }
  return landOn(0);
}

bool Table::landOn(std::uint32_t recno) {
  if (recno == 0) {
    recordCount();
    orderSynced_ = false;
    unlisted_ = false;
    bof_ = false;
    moveToEnd();
    return false;
  }
  goTo(recno);
  return true;
}

}  // namespace kuvo::table
