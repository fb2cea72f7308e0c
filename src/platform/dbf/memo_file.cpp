/*
 * Reads and appends memos in a file addressed by block number. The constructor settles the block
 * size first, since each offset is a block number times that size. A field's bytes become a block
 * through pointedBlock, and read or empty then look at that block; append goes the other way,
 * returning a block that pointerBytes turns into field bytes. Before it writes, append keeps the
 * old file size and header bytes in lastAppend_, the one piece of state undoLastAppend needs to
 * put the file back.
 */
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
constexpr std::uint8_t kDbase4Mark[4] = {0xFF, 0xFF, 0x08, 0x00};
}  // namespace

MemoFile::MemoFile(DbFile file, MemoLayout layout) : file_(std::move(file)) {
  shape_.layout = layout;
  const std::uint64_t size = file_.size();
  std::uint8_t head[22] = {};
  // As far as the header fields used here reach: the next free block in bytes 0 to 3, a dBASE IV
  // block size in bytes 20 and 21, a FoxPro one in bytes 6 and 7. dBASE III states no size and
  // keeps the default of 512.
  const std::size_t needed = layout == MemoLayout::kDbase3 ? 4 : layout == MemoLayout::kDbase4 ? 22 : 8;
  if (size < needed) throw CorruptFile(file_.path() + ": the memo file is too short to have a header");
  file_.readExact(0, head, needed, "the memo file header");
  if (layout == MemoLayout::kDbase4) {
    shape_.blockSize = le16(head + 20);
    if (shape_.blockSize == 0) shape_.blockSize = 512;  // written by a dBASE III-style writer
  } else if (layout == MemoLayout::kFoxPro) {
    shape_.blockSize = be16(head + 6);
  }
  // A size of 0 would make headerBlocks and append divide by zero.
  if (shape_.blockSize == 0) throw CorruptFile(file_.path() + ": the memo file's header states a block size of 0");
}

bool MemoFile::empty(std::uint32_t block) const {
  // Widened before multiplying: block 16777216 of 512 bytes starts at 8589934592, beyond 32 bits.
  const std::uint64_t start = static_cast<std::uint64_t>(block) * shape_.blockSize;
  if (block == 0 || start >= file_.size()) return false;
  if (shape_.layout == MemoLayout::kFoxPro && block < shape_.headerBlocks()) return false;
  // Eight bytes of block header and the first data byte, which may already be an end mark.
  std::uint8_t head[9] = {};
  const std::size_t got = file_.readAt(start, head, sizeof head);
  if (shape_.layout == MemoLayout::kFoxPro) return got >= 8 && be32(head + 4) == 0;
  if (got >= 8 && std::memcmp(head, kDbase4Mark, 4) == 0)
    return le32(head + 4) == 8 || (got == 9 && (head[8] == 0x1A || head[8] == 0x1F));
  return got >= 1 && head[0] == 0x1A;  // dBASE III: the end mark first
}

MemoData MemoFile::read(std::uint32_t block) const {
  const std::uint64_t start = static_cast<std::uint64_t>(block) * shape_.blockSize;
  const std::uint64_t size = file_.size();
  auto pastEnd = [&] {
    return CorruptFile(file_.path() + ": a memo points at block " + std::to_string(block) +
                       ", which holds no memo of the memo file");
  };
  if (block == 0 || start >= size) throw pastEnd();
  if (shape_.layout == MemoLayout::kFoxPro && block < shape_.headerBlocks()) throw pastEnd();
  std::uint8_t head[8] = {};
  const std::size_t got = file_.readAt(start, head, sizeof head);

  MemoData memo;
  if (shape_.layout == MemoLayout::kFoxPro || (got == 8 && std::memcmp(head, kDbase4Mark, 4) == 0)) {
    if (got < 8) throw pastEnd();
    const bool fox = shape_.layout == MemoLayout::kFoxPro;
    std::uint64_t length = fox ? be32(head + 4) : le32(head + 4);
    if (!fox) {
      if (length < 8) throw CorruptFile(file_.path() + ": the memo at block " + std::to_string(block) +
                                        " states a length shorter than its own header");
      // The length counts the block header; some writers count only the
      // data, and end it with 0x1F or 0x1A: so up to `length` bytes are
      // read and an end mark among them wins.
    }
    // Both forms need the same room: 100 data bytes are stated as 100 by FoxPro and as 108 by
    // dBASE IV, and each must end by start + 108. The cap also keeps a damaged length from causing
    // a huge allocation.
    if (length > kMaxMemo || start + 8 + (fox ? length : length - 8) > size)
      throw CorruptFile(file_.path() + ": the memo at block " + std::to_string(block) + " runs past the end of the file");
    // For dBASE IV this reaches up to 8 bytes beyond the counted data, fewer when the file ends
    // sooner. For FoxPro the check above makes it exactly the length.
    const std::size_t readable = static_cast<std::size_t>(std::min<std::uint64_t>(length, size - start - 8));
    memo.bytes.resize(readable);
    file_.readExact(start + 8, memo.bytes.data(), readable, "a memo");
    if (fox) {
      memo.type = be32(head);
    } else {
      const std::size_t mark = memo.bytes.find_first_of(std::string_view("\x1A\x1F", 2));
      // "hello" states 13, so up to 13 bytes are read; the mark at index 5 cuts them to 5, and
      // without a mark 13 - 8 gives the same. The resize can only shrink, as the check above
      // ensured length - 8 bytes.
      memo.bytes.resize(mark != std::string::npos ? mark : static_cast<std::size_t>(length - 8));
    }
    return memo;
  }

  // dBASE III: the text runs to the first 0x1A or the end of the file.
  char buf[4096];
  std::uint64_t pos = start;
  // A missing end mark is no error: what was read up to the end of the file, or until the cap is
  // reached, is returned.
  while (pos < size && memo.bytes.size() < kMaxMemo) {
    std::size_t n = file_.readAt(pos, buf, sizeof buf);
    if (n == 0) break;
    const char* end = static_cast<const char*>(std::memchr(buf, 0x1A, n));
    if (end) {
      memo.bytes.append(buf, static_cast<std::size_t>(end - buf));
      return memo;
    }
    memo.bytes.append(buf, n);
    pos += n;
  }
  return memo;
}

std::optional<std::uint32_t> MemoFile::pointedBlock(std::string_view field) const {
  std::uint64_t block = 0;
  if (field.size() == 4) {
    block = le32(reinterpret_cast<const std::uint8_t*>(field.data()));
  } else {
    const std::string_view digits = text::trim(field);
    if (digits.empty()) return 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      block = block * 10 + static_cast<std::uint64_t>(c - '0');
      // Tested after each digit, so a long run of digits is rejected well before the 64-bit sum
      // could overflow.
      if (block > 0xFFFFFFFFull) return std::nullopt;
    }
  }
  if (block == 0) return 0;
  if (block * shape_.blockSize >= file_.size()) return std::nullopt;
  // With 64-byte blocks the header covers blocks 0 to 7, so a pointer to block 5 is rejected.
  if (shape_.layout == MemoLayout::kFoxPro && block < shape_.headerBlocks()) return std::nullopt;
  return static_cast<std::uint32_t>(block);
}

std::string MemoFile::pointerBytes(std::uint32_t block, int width) {
  if (width == 4) {
    std::string out(4, '\0');
    putLe32(reinterpret_cast<std::uint8_t*>(out.data()), block);
    return out;
  }
  if (block == 0) return std::string(static_cast<std::size_t>(width), ' ');
  char buf[16];
  // Block 37 becomes eight blanks and "37". The largest 32-bit number has ten digits, so the
  // column does not overflow.
  std::snprintf(buf, sizeof buf, "%10u", block);
  return buf;
}

std::uint32_t MemoFile::append(std::string_view data, std::uint32_t type) {
  std::uint8_t header[4];
  // Read afresh for each append, because another holder of the append lock may have moved the next
  // free block.
  file_.readExact(0, header, 4, "the memo file header");
  const std::uint32_t bs = shape_.blockSize;
  const std::uint64_t size = file_.size();
  // Rounded up, so a file not ending on a boundary is continued at the next one: 1300 bytes in
  // blocks of 512 count as 3, and the memo goes to offset 1536.
  const std::uint64_t sizeBlocks = (size + bs - 1) / bs;
  const std::uint32_t next = shape_.nextFree(header);
  if (next > sizeBlocks)
    throw CorruptFile(file_.path() + ": the memo file's header says the next memo goes to block " +
                      std::to_string(next) + ", past its end (block " + std::to_string(sizeBlocks) +
                      "); the memo file is damaged and nothing was written");
  // The header may lag behind the file, as after a crash between the two writes: with next 3 and 5
  // blocks in the file, the memo goes to block 5.
  const std::uint64_t start = std::max<std::uint64_t>({next, sizeBlocks, shape_.headerBlocks()});
  const std::string framed = shape_.frame(data, type);
  const std::size_t blocks = framed.size() / bs;
  if (start + blocks > 0xFFFFFFFFull) throw StoreRefused(file_.path() + ": the memo file is full");
  // The memo first, then the pointer to the free space: a crash in between
  // leaves only unused blocks. A write that fails (a full disk) is cut
  // back: the file stays as it was.
  lastAppend_ = Undo{size, {}};
  // The old bytes must be saved now, since putNextFree changes this same buffer below.
  std::memcpy(lastAppend_->header, header, 4);
  try {
    file_.writeAt(start * bs, framed.data(), framed.size());
    shape_.putNextFree(header, static_cast<std::uint32_t>(start + blocks));
    file_.writeAt(0, header, 4);
  } catch (const IoError&) {
    // A failure of the undo itself is swallowed so that the caller gets the first error.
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
  // Forgotten before the writes, so a second call does nothing, even when a write below throws.
  lastAppend_.reset();
  // The header goes back before the file is cut. In the other order, a stop in between would leave
  // a next free block past the end, which append rejects as damage.
  file_.writeAt(0, undo.header, 4);
  if (file_.size() > undo.size) file_.truncate(undo.size);
}

}  // namespace kuvo::table
