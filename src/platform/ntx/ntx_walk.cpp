// NtxFile's whole-order walk: every page read once, straight into a buffer
// of its level, past the cache, under one hold of the index lock.
#include "platform/files/errors.h"
#include "platform/files/le.h"
#include "platform/ntx/ntx_file.h"

namespace kuvo::table::ntx {

void NtxFile::forEachRecno(const std::function<void(std::uint32_t)>& visit) {
  // Writers change the tree only under the index lock, so holding it for
  // the walk sees one whole tree.
  firstRecnoWhere([&](std::uint32_t recno) {
    visit(recno);
    return false;
  });
}

std::uint32_t NtxFile::firstRecnoWhere(const std::function<bool(std::uint32_t)>& found) {
  ReadLock lock(*this);
  refresh();
  // Every page is checked as the cursor checks it; a walk reaching more
  // pages than the file holds has met a page twice.
  std::uint32_t hit = 0;
  const std::function<bool(std::uint32_t)> visit = [&](std::uint32_t recno) {
    if (!found(recno)) return false;
    hit = recno;
    return true;
  };
  Walk w{visit, file_.size(), 0, {}};
  w.levels.resize(kMaxDepth + 1);
  walk(w, header_.root, 1);
  return hit;
}

const std::uint8_t* NtxFile::walkPage(Walk& w, WalkLevel& level, std::uint32_t offset) {
  if (level.block.empty()) level.block.resize(static_cast<std::size_t>(kRunPages) * kPageSize);
  if (offset < level.blockStart || offset + static_cast<std::uint64_t>(kPageSize) > level.blockStart + level.blockLength) {
    std::uint64_t length = kPageSize;
    if (offset == level.lastOffset + kPageSize)
      length = std::min<std::uint64_t>(static_cast<std::uint64_t>(kRunPages) * kPageSize, w.size - offset) / kPageSize * kPageSize;
    file_.readExact(offset, level.block.data(), static_cast<std::size_t>(length), "an index page");
    level.blockStart = offset;
    level.blockLength = length;
  }
  level.lastOffset = offset;
  return level.block.data() + (offset - level.blockStart);
}

bool NtxFile::walk(Walk& w, std::uint32_t offset, int depth) {
  if (depth > kMaxDepth)
    throw CorruptFile(file_.path() + ": the index tree is deeper than " + std::to_string(kMaxDepth) +
                      " levels (a cycle?); rebuild the index");
  if (++w.pagesRead > w.size / kPageSize)
    throw CorruptFile(file_.path() + ": an index page is reached twice; rebuild the index");
  checkPageOffset(file_.path(), offset, w.size);
  WalkLevel& level = w.levels[static_cast<std::size_t>(depth)];
  const std::uint8_t* raw = walkPage(w, level, offset);
  const PageShape shape = checkPage(header_, file_.path(), raw, offset, w.size, level.slots);
  for (int i = 0; i <= shape.n; ++i) {
    const std::uint8_t* item = raw + level.slots[i];
    if (!shape.leaf && walk(w, le32(item), depth + 1)) return true;
    if (i < shape.n && w.visit(le32(item + 4))) return true;
  }
  return false;
}

}  // namespace kuvo::table::ntx
