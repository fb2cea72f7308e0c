// Table::checkIndexesCurrent: the cheap look for the common way an index
// goes stale: another program appended records while keeping only some
// other index, so that this one lacks the records at the table's end. A
// few records are looked up, each a seek: the last ones of the table, and
// those that came since the last look (a bounded sample when many came).
// When the last record is missing, a binary search over the record numbers
// finds where the missing run begins.
#include <algorithm>

#include "platform/dbf/table.h"
#include "platform/files/errors.h"

namespace kuvo::table {
namespace {

// How many of the table's last records are looked up, and at most how many
// of those that came since the last look.
constexpr std::uint32_t kLastLooked = 8;
constexpr std::uint32_t kNewLooked = 64;

}  // namespace

bool Table::listedIn(Order& order, std::uint32_t recno) {
  std::string bytes(header_.recordLength, ' ');
  dbf_.readExact(header_.recordOffset(recno), bytes.data(), bytes.size(), "a record");
  const std::string key = keyOfRecord(order, bytes);
  if (order.seek(key, recno)) return true;
  // A unique index lists only the lowest record of a key.
  if (!order.unique() || order.seekNear(key) == 0) return false;
  const std::string found = order.currentKey();
  return found.compare(0, key.size(), key) == 0;
}

std::vector<StaleIndex> Table::checkIndexesCurrent() {
  std::vector<StaleIndex> stale;
  const Position saved = position();
  try {
    for (Order* order : keptOrders()) {
      ReadHold hold;
      try {
        hold = order->readHold(kReadWait);
      } catch (const LockedError&) {
        continue;  // another program keeps it locked: nothing can be told now
      }
      const std::uint32_t count = recordCount();
      Order::Currency& currency = order->currency();
      std::vector<std::uint32_t> looked;
      for (std::uint32_t k = 0; k < kLastLooked && k < count; ++k) looked.push_back(count - k);
      if (count > currency.checkedCount) {
        const std::uint32_t fresh = count - currency.checkedCount;
        const std::uint32_t step = std::max<std::uint32_t>(1, fresh / kNewLooked);
        for (std::uint32_t r = currency.checkedCount + 1; r <= count; r += step) looked.push_back(r);
      }
      std::uint32_t firstMissing = 0;
      for (const std::uint32_t r : looked)
        if (!listedIn(*order, r) && (firstMissing == 0 || r < firstMissing)) firstMissing = r;
      const bool lastMissing = count > 0 && !listedIn(*order, count);
      if (lastMissing) {
        // The run of missing records at the end: where it begins.
        std::uint32_t lo = 1, hi = count;  // hi is missing
        while (lo < hi) {
          const std::uint32_t mid = lo + (hi - lo) / 2;
          if (listedIn(*order, mid)) lo = mid + 1;
          else hi = mid;
        }
        firstMissing = std::min(firstMissing, hi);
      }
      currency.checkedCount = count;
      currency.stale = firstMissing != 0;
      if (currency.stale)
        stale.push_back({order->path(), firstMissing, lastMissing ? count - firstMissing + 1 : 0});
    }
  } catch (...) {
    standAt(saved);
    orderSynced_ = false;
    throw;
  }
  standAt(saved);
  orderSynced_ = false;
  return stale;
}

void Table::refuseStale(const Order& order) const {
  if (order.currency().stale)
    throw StoreRefused(order.path() + ": the index is stale (another program added records without keeping it), so "
                       "no key is changed or added until it is rebuilt: kuvo2-index reindex " + path() + " " + order.path());
}

std::string staleIndexMessage(const Table& table, const StaleIndex& stale) {
  return stale.path + ": the index is stale: it does not list record " + std::to_string(stale.firstMissing) +
         (stale.missingAtEnd > 1 ? " and the " + std::to_string(stale.missingAtEnd - 1) + " after it" : std::string()) +
         ", which another program added without keeping it; key changes and appends are refused until it is rebuilt: "
         "kuvo2-index reindex " + table.path() + " " + stale.path;
}

}  // namespace kuvo::table
