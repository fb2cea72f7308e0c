// What one change of an index file writes: node and header images, each
// with the bytes it replaces, and the file's size before and after (new
// nodes only ever go past the old end). Enough to apply the change, to
// undo it, and to tell, after a kill, how far it got.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kuvo::table::cdx {

struct NodeImage {
  std::uint64_t offset = 0;
  std::string before;  // the bytes there now; empty for a new node past the old end
  std::string after;
};

struct ChangeSet {
  std::uint64_t sizeBefore = 0;
  std::uint64_t sizeAfter = 0;
  std::vector<NodeImage> images;  // in increasing offset order, none overlapping

  bool empty() const { return images.empty(); }
};

}  // namespace kuvo::table::cdx
