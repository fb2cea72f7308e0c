// One index page in memory: as read (checked, with its offset table) and
// as a list of items for changing it, and the bytes of a page written anew.
// The layout is in ntx_format.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ntx/ntx_format.h"

namespace kuvo::table::ntx {

// A page as read, checked: n <= max, the offset table a permutation of the
// slots, a leaf when the child of entry 0 is 0, children inside the file
// at page boundaries.
struct Page {
  std::uint32_t offset = 0;
  std::string raw;
  std::uint16_t n = 0;
  std::vector<std::uint16_t> slots;  // the offset table, max + 1 entries
  bool leaf = true;

  std::uint32_t child(int i) const;
  std::uint32_t recno(int i) const;
  std::string_view key(int i, int keyLength) const;
};

// A page as a list, for changing it: items[i] is key i with the child to
// its left; `extra` is the child right of the last key.
struct Item {
  std::uint32_t child = 0;
  std::uint32_t recno = 0;
  std::string key;
};
struct Node {
  std::uint32_t offset = 0;
  std::vector<Item> items;
  std::uint32_t extra = 0;
  bool leaf = true;
  bool dirty = false;
  std::uint32_t childAt(std::size_t i) const { return i < items.size() ? items[i].child : extra; }
  void setChildAt(std::size_t i, std::uint32_t c) {
    if (i < items.size()) items[i].child = c;
    else extra = c;
  }
};

// What checkPage learned of a page.
struct PageShape {
  std::uint16_t n = 0;
  bool leaf = true;
};

// Checks one page's bytes as read from `offset` of a file of `size` bytes:
// the key count, the offset table a permutation of the slots (copied to
// `slots`, maxKeys + 1 entries), the children inside the file. Throws
// CorruptFile naming `path` and what is wrong.
PageShape checkPage(const Header& header, const std::string& path, const std::uint8_t* bytes, std::uint32_t offset,
                    std::uint64_t size, std::uint16_t* slots);
// Throws CorruptFile unless `offset` is a page boundary inside a file of
// `size` bytes (page 0, the header, excluded).
void checkPageOffset(const std::string& path, std::uint32_t offset, std::uint64_t size);

// Page bytes for a node (a fresh slot layout: the table is 0, 1, 2, ...).
std::string encodeNode(const Node& node, const Header& header);
// A checked page of a node's bytes (as if read from the file).
Page pageOf(const Node& node, const Header& header);

// A free page of ours: the next free page's offset (0: none) in bytes
// 0-3, then a mark that tells it from a page another program freed (that
// one's bytes say nothing of a next page).
//   OFFSET SIZE DESCRIPTION
//        0    4 next free page (u32), 0 = the last
//        4    8 "KUVO2FRE"
std::string encodeFreePage(std::uint32_t next);
// The next free page a page of ours names; nullopt for a page without the mark.
std::optional<std::uint32_t> nextFreePage(const std::string& raw);
// A node of a page as read.
Node nodeOf(const Page& page, const Header& header);

}  // namespace kuvo::table::ntx
