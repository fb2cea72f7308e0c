#include "platform/dbf/memo_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/files/errors.h"
#include "platform/files/le.h"
#include "platform/text/blanks.h"

namespace kuvo::table {
namespace {
// No memo of the classic tools is longer; a bigger read means a damaged file.
constexpr std::size_t kMaxMemo = 16u << 20;
}  // namespace

std::string MemoFile::read(std::uint32_t block) const {
  const std::uint64_t start = static_cast<std::uint64_t>(block) * kBlockSize;
  const std::uint64_t size = file_.size();
  if (block == 0 || start >= size)
    throw CorruptFile(file_.path() + ": a memo points at block " + std::to_string(block) +
                      ", past the end of the memo file");
  std::string text;
  char buf[4096];
  std::uint64_t pos = start;
  while (pos < size && text.size() < kMaxMemo) {
    std::size_t n = file_.readAt(pos, buf, sizeof buf);
    if (n == 0) break;
    const char* end = static_cast<const char*>(std::memchr(buf, 0x1A, n));
    if (end) {
      text.append(buf, static_cast<std::size_t>(end - buf));
      return text;
    }
    text.append(buf, n);
    pos += n;
  }
  return text;
}

std::optional<std::uint32_t> MemoFile::pointedBlock(std::string_view fieldText) const {
  const std::string_view digits = text::trim(fieldText);
  if (digits.empty()) return 0;
  std::uint64_t block = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    block = block * 10 + static_cast<std::uint64_t>(c - '0');
    if (block > 0xFFFFFFFFull) return std::nullopt;
  }
  if (block == 0) return 0;
  if (block * kBlockSize >= file_.size()) return std::nullopt;
  return static_cast<std::uint32_t>(block);
}

std::uint32_t MemoFile::append(std::string_view text) {
  std::uint8_t header[4];
  file_.readExact(0, header, 4, "the memo file header");
  const std::uint64_t size = file_.size();
  std::uint64_t sizeBlocks = (size + kBlockSize - 1) / kBlockSize;
  if (le32(header) > sizeBlocks)
    throw CorruptFile(file_.path() + ": the memo file's header says the next memo goes to block " +
                      std::to_string(le32(header)) + ", past its end (block " + std::to_string(sizeBlocks) +
                      "); the memo file is damaged and nothing was written");
  std::uint64_t start = std::max<std::uint64_t>({le32(header), sizeBlocks, 1});
  const std::string data = blocksOf(text);
  const std::size_t blocks = data.size() / kBlockSize;
  if (start + blocks > 0xFFFFFFFFull) throw StoreRefused(file_.path() + ": the memo file is full");
  // Text first, then the pointer to the free space: a crash in between
  // leaves only unused blocks. A write that fails (a full disk) is cut
  // back: the file stays as it was.
  lastAppend_ = Undo{size, {}};
  std::memcpy(lastAppend_->header, header, 4);
  try {
    file_.writeAt(start * kBlockSize, data.data(), data.size());
    putLe32(header, static_cast<std::uint32_t>(start + blocks));
    file_.writeAt(0, header, 4);
  } catch (const IoError&) {
    try {
      undoLastAppend();
    } catch (...) {
    }
    throw;
  }
  return static_cast<std::uint32_t>(start);
}

void MemoFile::undoLastAppend() {
  if (!lastAppend_) return;
  const Undo undo = *lastAppend_;
  lastAppend_.reset();
  file_.writeAt(0, undo.header, 4);
  if (file_.size() > undo.size) file_.truncate(undo.size);
}

std::string MemoFile::blocksOf(std::string_view text) {
  std::string data(text);
  data += "\x1A\x1A";
  data.resize((data.size() + kBlockSize - 1) / kBlockSize * kBlockSize, '\0');
  return data;
}

std::string MemoFile::pointerText(std::uint32_t block) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%10u", block);
  return buf;
}

void MemoFile::writeEmpty(DbFile& file) {
  std::string block(kBlockSize, '\0');
  putLe32(reinterpret_cast<std::uint8_t*>(block.data()), 1);
  block[16] = 0x03;
  file.writeAt(0, block.data(), block.size());
}

}  // namespace kuvo::table
