// The order of one tag's entries: keys as unsigned bytes, the highest
// first in a descending tag, and equal keys by record number, lowest first,
// in either direction. The tree stores its entries in exactly this order.
//
// Descending tags are our choice of on-disk form (no public description or
// real file settles it): the keys are stored as they are and the tree runs
// from the highest key down, with header byte 502 set. A reader that
// ignores the flag still lists the entries in the tag's order, and every
// key is the expression's value, not a complement of it.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/cdx/cdx_node.h"

namespace kuvo::table::cdx {

struct TagInfo;

class TagOrder {
 public:
  TagOrder(bool descending, const KeyShape& shape) : descending_(descending), shape_(shape) {}
  explicit TagOrder(const TagInfo& tag);

  // Negative, 0 or positive as `a` comes before, with or after `b`.
  int compareKeys(std::string_view a, std::string_view b) const {
    const int r = a.compare(b);  // char_traits<char> compares as unsigned bytes
    const int c = r < 0 ? -1 : r > 0 ? 1 : 0;
    return descending_ ? -c : c;
  }
  int compare(std::string_view aKey, std::uint32_t aRecno, std::string_view bKey, std::uint32_t bRecno) const {
    const int c = compareKeys(aKey, bKey);
    if (c != 0) return c;
    return aRecno < bRecno ? -1 : aRecno > bRecno ? 1 : 0;
  }
  // `key` compared over the length of `prefix` (a key shorter than it
  // compares over its own length).
  int comparePrefix(std::string_view key, std::string_view prefix) const {
    return compareKeys(key.substr(0, prefix.size()), prefix.substr(0, key.size()));
  }

  bool descending() const { return descending_; }
  const KeyShape& shape() const { return shape_; }
  // A compact tree's interior entries name the record of their last entry.
  bool interiorHasRecno() const { return shape_.layout == Layout::kCompact; }

 private:
  bool descending_;
  KeyShape shape_;
};

}  // namespace kuvo::table::cdx
