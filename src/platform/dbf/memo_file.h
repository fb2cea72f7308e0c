// The memo file (.dbt) of a table: 512-byte blocks, block 0 the header.
//
//   OFFSET SIZE DESCRIPTION
//        0    4 next free block (u32): where the next memo is written
//        4  508 reserved (garbage in files from old writers; kept)
//
// A memo is its text followed by 0x1A 0x1A, starting at a block boundary
// and running over as many blocks as needed; the last block of the file
// may be short. Readers stop at the first 0x1A or at the end of the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files/db_file.h"

namespace kuvo::table {

class MemoFile {
 public:
  static constexpr std::uint32_t kBlockSize = 512;

  explicit MemoFile(DbFile file) : file_(std::move(file)) {}

  // The text of the memo starting at `block`. Throws CorruptFile when the
  // block lies past the end of the file.
  std::string read(std::uint32_t block) const;

  // The block a memo field's text points at: 0 for no memo (blanks, or
  // zeros), nullopt when the text is not a plain block number inside the
  // file (a sign, a letter, a number past the end or beyond 32 bits).
  std::optional<std::uint32_t> pointedBlock(std::string_view fieldText) const;

  // Writes `text` as a new memo after the last one and returns its block.
  // Old memos are never overwritten, so a failed write loses nothing. The
  // caller serialises allocation (the table's append lock). A header whose
  // next free block lies past the end of the file is damage: CorruptFile,
  // and nothing is written.
  std::uint32_t append(std::string_view text);
  // Takes the last append back (the change it was for failed): the header
  // and the file's end as they were. Only while the caller still holds the
  // allocation lock it appended under.
  void undoLastAppend();

  const std::string& path() const { return file_.path(); }
  DbFile& file() { return file_; }

  // Creates an empty memo file (header only) at `path`.
  static void writeEmpty(DbFile& file);
  // A memo as it lies in the file: `text`, the end mark, and zeros to the
  // next block boundary.
  static std::string blocksOf(std::string_view text);
  // The text a memo field holds to point at `block`: the number right
  // aligned in the field's ten positions.
  static std::string pointerText(std::uint32_t block);

 private:
  struct Undo {
    std::uint64_t size;
    std::uint8_t header[4];
  };
  DbFile file_;
  std::optional<Undo> lastAppend_;
};

}  // namespace kuvo::table
