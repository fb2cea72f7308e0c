// The .ntx index file: 1024-byte pages, page 0 the header; every page
// reference is an absolute byte offset (0 = none). A classic B-tree: every
// (key, record) pair is stored once, in a leaf or in a branch page.
//
// Header page:
//   OFFSET SIZE DESCRIPTION
//        0    2 signature: 6 (7 with a FOR condition, 3 from older writers)
//        2    2 update counter, bumped by every change
//        4    4 root page offset
//        8    4 the first free page, 0 = none; a page this program frees
//               names the next one (a chain, ntx_page.h), one another
//               program freed names none
//       12    2 item size = key length + 8
//       14    2 key length
//       16    2 key decimals (numeric keys)
//       18    2 maximum keys per page (even)
//       20    2 half of it: the minimum of a page other than the root
//       22  256 key expression, NUL-terminated
//      278    1 unique flag
//      282  256 FOR condition (signature 7 only)
//      600    8 ours, unread by other programs: "KUVO2CHG" while a change
//               of a record's key is in progress (see ntx_file.h), then
//      608    1   its kind: 1 an edit, 2 an append
//      609    4   the record number
//      613    2   the length of the old key
//      615    n   the record's key before the change (edits)
//      880    8 ours: "KUVO2PGS" while a change writes its pages, then
//      888    4   the root it switches to
//      892    4   the file's size before it
//      896    4   the free chain's head once it took its pages
//      900    1   how many free pages it took (t), then
//      901    1   how many pages it frees (f), then
//      902  4*t   the pages taken, in the order taken, then
//        .  4*f   the pages freed
//
// Other pages:
//   OFFSET           SIZE            DESCRIPTION
//        0              2            n, the number of keys in the page
//        2     2*(max+1)             offset table: slot offsets, a
//                                    permutation of all max+1 slots;
//                                    entry i is the i-th smallest key, entry
//                                    n the extra item (only its child)
//   S = 2+2*(max+1)  (max+1)*item    the slots: child (4), record (4), key
//
// Invariants a reader checks (and the verifier, numbered in ntx_check):
// offsets are multiples of 1024 inside the file; n <= max; the offset table
// is a permutation of the slot offsets; a page is a leaf when the child of
// its entry 0 is 0; the tree is at most kMaxDepth deep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kuvo::table::ntx {

constexpr std::uint32_t kPageSize = 1024;
constexpr int kMaxDepth = 32;

// Our two records in the header's unused tail (the table above; other
// programs never read these bytes): a record's change in progress (the
// intent), and a change's pages, written before its first page and
// cleared once the pages it frees are on the free chain. After a kill the
// next program finishes from the pages record: when the switch to the new
// root was made, the freed pages are chained; when it was not, the file
// is cut back and the free pages the change took are chained again as
// they were.
inline constexpr std::uint32_t kIntentAt = 600;
inline constexpr char kIntentMark[] = "KUVO2CHG";
inline constexpr std::uint32_t kPagesAt = 880;
inline constexpr char kPagesMark[] = "KUVO2PGS";
inline constexpr std::size_t kPagesFixed = 22;  // the mark to the two counts
inline constexpr std::size_t kPagesMax = (kPageSize - kPagesAt - kPagesFixed) / 4;

// Whether `offset` can be a page of a file of `size` bytes (never page 0,
// the header).
inline bool validPage(std::uint32_t offset, std::uint64_t size) {
  return offset >= kPageSize && offset % kPageSize == 0 && offset + static_cast<std::uint64_t>(kPageSize) <= size;
}

struct Header {
  std::uint16_t signature = 6;
  std::uint16_t version = 1;
  std::uint32_t root = kPageSize;
  std::uint32_t freePage = 0;
  std::uint16_t itemSize = 0;
  std::uint16_t keyLength = 0;
  std::uint16_t keyDecimals = 0;
  std::uint16_t maxKeys = 0;
  std::uint16_t halfKeys = 0;
  std::string expression;
  bool unique = false;
  std::string forCondition;

  std::uint32_t slotStart() const { return 2u + 2u * (maxKeys + 1u); }
};

// Max and half keys per page for a key length, as the classic writers
// compute them.
void keysPerPage(int keyLength, std::uint16_t& maxKeys, std::uint16_t& halfKeys);

// Header bytes of a new index (version 1).
std::string encodeHeader(const Header& h);

}  // namespace kuvo::table::ntx
