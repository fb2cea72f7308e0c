// The order of one tag's entries: keys by their form's comparison (the
// highest first in a descending .mdx tag), equal keys by record number,
// lowest first. The tree stores its entries in exactly this order.
//
// Descending tags are our choice of on-disk form (no public source says
// how dBASE IV lays one out): the keys are stored as they are and the tree
// runs from the highest key down, with flag 0x08 set.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/mdx/dbase_key.h"

namespace kuvo::table::mdx {

struct TagInfo;

class TagOrder {
 public:
  TagOrder(KeyForm form, bool descending) : form_(form), descending_(descending) {}
  explicit TagOrder(const TagInfo& tag);

  // Negative, 0 or positive as `a` comes before, with or after `b`;
  // character keys compare over the shorter length.
  int compareKeys(std::string_view a, std::string_view b) const {
    const int c = mdx::compareKeys(form_, a, b);
    return descending_ ? -c : c;
  }
  int compare(std::string_view aKey, std::uint32_t aRecno, std::string_view bKey, std::uint32_t bRecno) const {
    const int c = compareKeys(aKey, bKey);
    if (c != 0) return c;
    return aRecno < bRecno ? -1 : aRecno > bRecno ? 1 : 0;
  }
  KeyForm form() const { return form_; }
  bool descending() const { return descending_; }

 private:
  KeyForm form_;
  bool descending_;
};

}  // namespace kuvo::table::mdx
