/*
 * Works out how many keys an index page holds and lays out the header page that decodeHeader reads
 * back.
 */
#include "platform/ntx/ntx_format.h"

#include <cstring>

#include "platform/files/le.h"

namespace kuvo::table::ntx {

void keysPerPage(int keyLength, std::uint16_t& maxKeys, std::uint16_t& halfKeys) {
  // Each slot costs keyLength + 10 bytes with its table offset, and one slot is the extra item:
  // key length 10 gives 51 slots, so half 25 and max 50.
  int half = ((1020 / (keyLength + 10)) - 1) / 2;
  if (half < 1) half = 1;
  halfKeys = static_cast<std::uint16_t>(half);
  maxKeys = static_cast<std::uint16_t>(2 * half);
}

std::string encodeHeader(const Header& h) {
  std::string page(kPageSize, '\0');
  auto* p = reinterpret_cast<std::uint8_t*>(page.data());
  putLe16(p + 0, h.signature);
  putLe16(p + 2, h.version);
  putLe32(p + 4, h.root);
  putLe32(p + 8, h.freePage);
  putLe16(p + 12, h.itemSize);
  putLe16(p + 14, h.keyLength);
  putLe16(p + 16, h.keyDecimals);
  putLe16(p + 18, h.maxKeys);
  putLe16(p + 20, h.halfKeys);
  // Stopping at 255 leaves a zero from the page's fill as the terminating NUL.
  std::memcpy(p + 22, h.expression.data(), std::min<std::size_t>(h.expression.size(), 255));
  p[278] = h.unique ? 1 : 0;
  if (!h.forCondition.empty()) std::memcpy(p + 282, h.forCondition.data(), std::min<std::size_t>(h.forCondition.size(), 255));
  return page;
}

}  // namespace kuvo::table::ntx
