// The pages of one open index, read once and checked, kept while they are
// asked for again. A page handed out stays valid for as long as its holder
// keeps it, whatever the cache drops meanwhile: a later lookup never
// invalidates an earlier one.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "platform/files/db_file.h"
#include "platform/ntx/ntx_page.h"

namespace kuvo::table::ntx {

class PageCache {
 public:
  static constexpr std::size_t kLimit = 512;

  // Reads through `file` by the layout of `header`; both outlive the cache.
  PageCache(const DbFile& file, const Header& header) : file_(file), header_(header) {}

  // The page at `offset`, checked. Throws CorruptFile (a page outside the
  // file, or damaged) or TruncatedFile.
  std::shared_ptr<const Page> get(std::uint32_t offset);
  void drop(std::uint32_t offset) { pages_.erase(offset); }
  void clear() { pages_.clear(); }

 private:
  const DbFile& file_;
  const Header& header_;
  std::unordered_map<std::uint32_t, std::shared_ptr<const Page>> pages_;
};

}  // namespace kuvo::table::ntx
