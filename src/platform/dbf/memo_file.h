// A table's memo file, in any of the three layouts of the family
// (memo_shape.h): reading a memo, and writing a new one at the end.
//
// A .dbt is read memo by memo in the layout its block shows: one that
// starts with FF FF 08 00 in the dBASE IV way, any other in the dBASE III
// way, so that either kind of writer's memos read. New memos are written
// in the layout of the table's kind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dbf/memo_shape.h"
#include "platform/files/db_file.h"

namespace kuvo::table {

// A memo's bytes and, in a FoxPro memo file, its type word.
struct MemoData {
  std::string bytes;
  std::uint32_t type = MemoShape::kText;
};

class MemoFile {
 public:
  // Reads the header (the block size). Throws CorruptFile for a file too
  // short to hold its header or a block size of 0.
  MemoFile(DbFile file, MemoLayout layout);

  const MemoShape& shape() const { return shape_; }

  // The memo starting at `block`. Throws CorruptFile when it does not lie
  // inside the file.
  MemoData read(std::uint32_t block) const;
  std::string readText(std::uint32_t block) const { return read(block).bytes; }
  // Whether the memo at `block` holds no bytes, found from its first few
  // bytes (as read() would find it: a length of 0, or an end mark first).
  // False where read() would throw.
  bool empty(std::uint32_t block) const;

  // The block a memo field points at: 0 for no memo, nullopt when the
  // field holds no block number of this file. A field of 4 bytes holds
  // the number in binary (little-endian, Visual FoxPro), one of 10 as
  // digits (blanks: no memo).
  std::optional<std::uint32_t> pointedBlock(std::string_view field) const;
  // The bytes that make a field of `width` point at `block`.
  static std::string pointerBytes(std::uint32_t block, int width);

  // Writes `data` as a new memo after the last one and returns its block.
  // Old memos are never overwritten, so a failed write loses nothing. The
  // caller serialises allocation (the table's append lock). A header whose
  // next free block lies past the end of the file is damage: CorruptFile,
  // and nothing is written.
  std::uint32_t append(std::string_view data, std::uint32_t type = MemoShape::kText);
  // Takes the last append back (the change it was for failed): the header
  // and the file's end as they were. Only while the caller still holds the
  // allocation lock it appended under.
  void undoLastAppend();

  const std::string& path() const { return file_.path(); }
  DbFile& file() { return file_; }

 private:
  struct Undo {
    std::uint64_t size;
    std::uint8_t header[4];
  };
  DbFile file_;
  MemoShape shape_;
  std::optional<Undo> lastAppend_;
};

}  // namespace kuvo::table
