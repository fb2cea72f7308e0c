// The three layouts of memo files, and how a memo lies in each. A block
// number times the block size is a file offset; memos start at block
// boundaries and new ones are written at the end.
//
// dBASE III .dbt: 512-byte blocks.
//   header  0  4  next free block (LE)
//          16  1  0x03
//   memo   the text, then 0x1A 0x1A
//
// dBASE IV .dbt: blocks of the size the header states (512 when 0).
//   header  0  4  next free block (LE)
//           8  8  the table's name
//          20  2  block size (LE)
//   memo    0  4  FF FF 08 00
//           4  4  length (LE), counting these 8 bytes
//           8     the data; writers may end it with 0x1F or 0x1A
//
// FoxPro .fpt: a 512-byte header, then blocks of the size it states.
//   header  0  4  next free block (BE)
//           6  2  block size (BE)
//   memo    0  4  type (BE): 0 picture, 1 text, 2 object
//           4  4  length of the data (BE)
//           8     the data
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kuvo::table {

enum class MemoLayout { kDbase3, kDbase4, kFoxPro };

struct MemoShape {
  static constexpr std::uint32_t kText = 1;  // the FoxPro type of a text memo
  static constexpr std::size_t kHeaderSize = 512;

  MemoLayout layout = MemoLayout::kDbase3;
  std::uint32_t blockSize = 512;

  // ".dbt" or ".fpt".
  const char* extension() const { return layout == MemoLayout::kFoxPro ? ".fpt" : ".dbt"; }
  // The blocks the header covers: no memo starts before them.
  std::uint32_t headerBlocks() const {
    return static_cast<std::uint32_t>((kHeaderSize + blockSize - 1) / blockSize);
  }
  // The next free block a header names.
  std::uint32_t nextFree(const std::uint8_t* header) const;
  void putNextFree(std::uint8_t* header, std::uint32_t block) const;
  // A new memo file's header (kHeaderSize bytes, or a whole first block
  // when blocks are bigger) with nothing stored yet. `tableName` goes into
  // a dBASE IV header.
  std::string emptyFile(std::string_view tableName) const;
  // A memo as it lies in the file from its first block: its block header,
  // `data`, its end mark, and zeros to the next block boundary.
  std::string frame(std::string_view data, std::uint32_t type = kText) const;
};

}  // namespace kuvo::table
