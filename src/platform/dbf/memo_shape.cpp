/*
 * Builds the bytes of a memo file's header and of a single memo, touching no file itself. The
 * layout picks the byte order and the framing, and blockSize the padding, so both must be set
 * before a call. MemoFile passes in the header bytes it read and writes out what frame returns.
 */
#include "platform/dbf/memo_shape.h"

#include <algorithm>

#include "platform/files/le.h"

namespace kuvo::table {

std::uint32_t MemoShape::nextFree(const std::uint8_t* header) const {
  return layout == MemoLayout::kFoxPro ? be32(header) : le32(header);
}

void MemoShape::putNextFree(std::uint8_t* header, std::uint32_t block) const {
  if (layout == MemoLayout::kFoxPro) putBe32(header, block);
  else putLe32(header, block);
}

std::string MemoShape::emptyFile(std::string_view tableName) const {
  std::string file(static_cast<std::size_t>(headerBlocks()) * blockSize, '\0');
  auto* h = reinterpret_cast<std::uint8_t*>(file.data());
  // With 64-byte blocks this is block 8, with 1024-byte blocks block 1: the first one after the
  // header.
  putNextFree(h, headerBlocks());
  switch (layout) {
    case MemoLayout::kDbase3: h[16] = 0x03; break;
    case MemoLayout::kDbase4:
      // As many bytes are replaced as are put in, so the header keeps its size.
      file.replace(8, std::min<std::size_t>(tableName.size(), 8), tableName.substr(0, 8));
      putLe16(h + 20, blockSize);
      break;
    case MemoLayout::kFoxPro: putBe16(h + 6, blockSize); break;
  }
  return file;
}

std::string MemoShape::frame(std::string_view data, std::uint32_t type) const {
  std::string out;
  std::uint8_t head[8];
  switch (layout) {
    case MemoLayout::kDbase3:
      out.assign(data);
      out += "\x1A\x1A";
      break;
    case MemoLayout::kDbase4:
      head[0] = 0xFF;
      head[1] = 0xFF;
      head[2] = 0x08;
      head[3] = 0x00;
      // The end mark is not counted: "hello" states 13.
      putLe32(head + 4, static_cast<std::uint32_t>(data.size() + 8));
      out.assign(reinterpret_cast<const char*>(head), 8);
      out += data;
      out += '\x1F';  // what readers that do not trust the length stop at
      break;
    case MemoLayout::kFoxPro:
      putBe32(head, type);
      putBe32(head + 4, static_cast<std::uint32_t>(data.size()));
      out.assign(reinterpret_cast<const char*>(head), 8);
      out += data;
      break;
  }
  // Rounded up to whole blocks, which append relies on when it divides by the block size: 1030
  // bytes become 1536 with blocks of 512.
  out.resize((out.size() + blockSize - 1) / blockSize * blockSize, '\0');
  return out;
}

}  // namespace kuvo::table
