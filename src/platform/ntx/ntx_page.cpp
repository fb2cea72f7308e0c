/*
 * Turns index pages from bytes into checked, readable form and back. checkPage validates the bytes
 * and fills the offset table through which Page's accessors read. For an edit, nodeOf unpacks a
 * page into a list of items, and encodeNode or pageOf lays the changed list out again. Free pages
 * have their own small format, told apart by a mark.
 */
#include "platform/ntx/ntx_page.h"

#include <algorithm>
#include <cstring>

#include "platform/files/errors.h"
#include "platform/files/le.h"

namespace kuvo::table::ntx {
namespace {

const std::uint8_t* bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

}  // namespace

// A slot holds the child in bytes 0-3, the record number in 4-7 and the key from byte 8. The index
// is not checked here: children run from 0 to n, records and keys from 0 to n - 1.
std::uint32_t Page::child(int i) const { return le32(bytes(raw) + slots[static_cast<std::size_t>(i)]); }
std::uint32_t Page::recno(int i) const { return le32(bytes(raw) + slots[static_cast<std::size_t>(i)] + 4); }
// The view points into `raw`, so it must not outlive the page.
std::string_view Page::key(int i, int keyLength) const {
  return std::string_view(raw).substr(slots[static_cast<std::size_t>(i)] + 8u, static_cast<std::size_t>(keyLength));
}

PageShape checkPage(const Header& header, const std::string& path, const std::uint8_t* p, std::uint32_t offset,
                    std::uint64_t size, std::uint16_t* slots) {
  auto bad = [&](const std::string& what) {
    return CorruptFile(path + ": damaged index page at " + std::to_string(offset) + " (" + what + "); rebuild the index");
  };
  PageShape shape;
  shape.n = le16(p);
  if (shape.n > header.maxKeys) throw bad(std::to_string(shape.n) + " keys, more than " + std::to_string(header.maxKeys));
  const std::uint32_t start = header.slotStart();
  // Slot indexes are below kPageSize / 9 (the smallest item is 9 bytes).
  bool seen[kPageSize / 9 + 1] = {};
  // Unused slots are checked too. With start 100 and item size 20, entry 140 is slot 2 and 150 is
  // refused. The test against start comes first because the unsigned subtraction would wrap.
  // maxKeys + 1 distinct indexes from 0 to maxKeys must be a permutation.
  for (std::uint32_t i = 0; i <= header.maxKeys; ++i) {
    std::uint16_t slot = le16(p + 2 + 2 * i);
    if (slot < start || (slot - start) % header.itemSize != 0 || (slot - start) / header.itemSize > header.maxKeys)
      throw bad("offset table entry " + std::to_string(slot) + " is not a slot");
    std::uint32_t index = (slot - start) / header.itemSize;
    if (seen[index]) throw bad("the offset table is not a permutation");
    seen[index] = true;
    slots[i] = slot;
  }
  shape.leaf = le32(p + slots[0]) == 0;
  // A branch with n keys has n + 1 children, hence the inclusive bound. A leaf's child n is left
  // unchecked, and nodeOf does not read it. A branch naming itself as child is refused, since a
  // descent would never end.
  for (int i = 0; i <= shape.n; ++i) {
    std::uint32_t c = le32(p + slots[i]);
    if (shape.leaf) {
      if (i < shape.n && c != 0) throw bad("a leaf page has a child");
    } else if (c < kPageSize || c % kPageSize != 0 || c + static_cast<std::uint64_t>(kPageSize) > size || c == offset) {
      throw bad("child offset " + std::to_string(c) + " is outside the file");
    }
  }
  return shape;
}

void checkPageOffset(const std::string& path, std::uint32_t offset, std::uint64_t size) {
  // The sum is taken in 64 bits; in 32 an offset near the top would wrap and pass.
  if (offset < kPageSize || offset % kPageSize != 0 || offset + static_cast<std::uint64_t>(kPageSize) > size)
    throw CorruptFile(path + ": an index page offset " + std::to_string(offset) + " is outside the file; rebuild the index");
}

std::string encodeNode(const Node& node, const Header& h) {
  std::string raw(kPageSize, '\0');
  auto* p = reinterpret_cast<std::uint8_t*>(raw.data());
  const std::uint32_t start = h.slotStart();
  putLe16(p, static_cast<std::uint32_t>(node.items.size()));
  // The whole table is written, unused slots included, because checkPage wants a full permutation.
  // The node must hold at most maxKeys items.
  for (std::uint32_t i = 0; i <= h.maxKeys; ++i) putLe16(p + 2 + 2 * i, start + i * h.itemSize);
  for (std::size_t i = 0; i <= node.items.size(); ++i) {
    std::uint8_t* slot = p + start + i * h.itemSize;
    if (i < node.items.size()) {
      putLe32(slot, node.items[i].child);
      putLe32(slot + 4, node.items[i].recno);
      std::memcpy(slot + 8, node.items[i].key.data(), std::min<std::size_t>(node.items[i].key.size(), h.keyLength));
    } else {
      // The slot after the last key carries only a child.
      putLe32(slot, node.extra);
    }
  }
  return raw;
}

Page pageOf(const Node& node, const Header& header) {
  Page pg;
  pg.offset = node.offset;
  pg.raw = encodeNode(node, header);
  pg.n = static_cast<std::uint16_t>(node.items.size());
  pg.slots.resize(header.maxKeys + 1u);
  // Must repeat the slot layout encodeNode writes, as the accessors read `raw` through these
  // offsets.
  for (std::uint32_t i = 0; i <= header.maxKeys; ++i) pg.slots[i] = static_cast<std::uint16_t>(header.slotStart() + i * header.itemSize);
  pg.leaf = node.leaf;
  return pg;
}

namespace {
constexpr char kFreeMark[] = "KUVO2FRE";
}  // namespace

std::string encodeFreePage(std::uint32_t next) {
  std::string raw(kPageSize, '\0');
  putLe32(reinterpret_cast<std::uint8_t*>(raw.data()), next);
  // Copies the 8 characters of the mark without the terminating zero.
  std::memcpy(raw.data() + 4, kFreeMark, 8);
  return raw;
}

std::optional<std::uint32_t> nextFreePage(const std::string& raw) {
  if (raw.size() < 12 || std::memcmp(raw.data() + 4, kFreeMark, 8) != 0) return std::nullopt;
  return le32(reinterpret_cast<const std::uint8_t*>(raw.data()));
}

Node nodeOf(const Page& pg, const Header& header) {
  Node node;
  node.offset = pg.offset;
  node.items.reserve(pg.n + 1u);
  for (int i = 0; i < pg.n; ++i) node.items.push_back({pg.child(i), pg.recno(i), std::string(pg.key(i, header.keyLength))});
  node.extra = pg.leaf ? 0 : pg.child(pg.n);
  node.leaf = pg.leaf;
  return node;
}

}  // namespace kuvo::table::ntx
