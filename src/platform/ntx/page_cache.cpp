/*
 * Serves index pages by file offset: a hit returns the kept page, while a miss is stored only
 * after its read and checks succeed.
 */
#include "platform/ntx/page_cache.h"

namespace kuvo::table::ntx {

std::shared_ptr<const Page> PageCache::get(std::uint32_t offset) {
  if (auto it = pages_.find(offset); it != pages_.end()) return it->second;
  const std::uint64_t size = file_.size();
  checkPageOffset(file_.path(), offset, size);
  auto page = std::make_shared<Page>();
  page->offset = offset;
  page->raw.resize(kPageSize);
  file_.readExact(offset, page->raw.data(), kPageSize, "an index page");
  // Sized before checkPage, which gets a bare pointer and cannot grow it.
  page->slots.resize(header_.maxKeys + 1u);
  const PageShape shape = checkPage(header_, file_.path(), reinterpret_cast<const std::uint8_t*>(page->raw.data()), offset,
                                    size, page->slots.data());
  page->n = shape.n;
  page->leaf = shape.leaf;
  // With 512 pages kept, the next miss empties the map and leaves one.
  if (pages_.size() >= kLimit) pages_.clear();  // pages handed out stay with their holders
  pages_.emplace(offset, page);
  return page;
}

}  // namespace kuvo::table::ntx
