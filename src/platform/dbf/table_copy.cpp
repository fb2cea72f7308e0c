// Table::copyTo: a backup copy of the table (and its memo texts) in the
// controlling order, built beside the target and put in place whole.
#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "platform/files/errors.h"
#include "platform/files/file_name.h"
#include "platform/files/file_replacement.h"
#include "platform/files/le.h"
#include "platform/dbf/table.h"
#include "platform/system/temporary_files.h"

namespace kuvo::table {

void Table::copyTo(const std::string& target, CopyOptions options) {
  Environment& env = dbf_.environment();
  // The files this session has open, by identity: a copy never replaces
  // one of them, whatever name leads to it.
  std::vector<FileInfo> openFiles;
  const FileInfo self = dbf_.info();
  openFiles.push_back(self);
  if (memo_)
    if (auto i = memo_->file().tryInfo()) openFiles.push_back(*i);
  if (order_)
    if (auto i = order_->fileInfo()) openFiles.push_back(*i);
  auto isOpenFile = [&](const std::string& p) {
    const std::optional<FileInfo> named = env.infoAt(p, false);
    if (!named) return false;
    return std::any_of(openFiles.begin(), openFiles.end(), [&](const FileInfo& f) { return f.sameFileAs(*named); });
  };
  if (isOpenFile(target))
    throw StoreRefused(target + ": this is a file of the open table or index; a copy must not replace it");

  bool withMemo = false;
  for (const auto& f : header_.fields)
    if (f.inMemoFile && memo_) withMemo = true;
  // The copy's memo is "<target>.dbt" (".fpt"): a name that the table's
  // own memo lookup never finds, in any letter case.
  const std::string extension = memo_ ? memo_->shape().extension() : ".dbt";
  const std::string memoTarget = withMemo ? target + extension : std::string();
  if (withMemo && (isOpenFile(memoTarget) || sameNameIgnoringCase(env, memoTarget, withExtension(path(), extension)) ||
                   sameNameIgnoringCase(env, memoTarget, path() + extension)))
    throw StoreRefused(memoTarget + ": this name belongs to the open table's memo; a copy must not use it");

  // In index order, the whole copy holds the index lock: the record count,
  // the records' numbers from one walk over the index (each checked to
  // appear once, before anything is written) and the records agree.
  const ReadHold hold = readHold();
  std::vector<std::uint32_t> sequence;
  const std::uint32_t count = recordCount();
  if (order_) sequence = orderSequence(count);

  // Back where the table stood, without reading: after the copy nothing
  // may fail any more. The order's cursor is placed again at the next move.
  Position saved = position();
  saved.synced = false;
  saved.unlisted = false;
  auto restorePosition = [&] { standAt(saved); };
  try {
    FileReplacement copy(env, target, "copy", newFileMode(self));
    std::optional<FileReplacement> memoCopy;
    // The copy's memo file has the table's memo layout and block size.
    const MemoShape memoShape = memo_ ? memo_->shape() : MemoShape{};
    std::string memoHeader;
    if (withMemo) {
      memoCopy.emplace(env, memoTarget, "memo", newFileMode(self));
      memoHeader = memoShape.emptyFile(baseNameOf(target));
      memoCopy->file().writeAt(0, memoHeader.data(), memoHeader.size());
    }
    DbFile& out = copy.file();
    std::string head = header_.rawHeader;
    stampToday(env, head);
    out.writeAt(0, head.data(), head.size());
    out.writeAt(head.size(), header_.rawDescriptors.data(), header_.rawDescriptors.size());

    std::uint64_t outPos = header_.headerLength;
    std::uint32_t written = 0;
    std::string buffer;
    auto flushBuffer = [&]() {
      out.writeAt(outPos, buffer.data(), buffer.size());
      outPos += buffer.size();
      buffer.clear();
    };
    if (order_ && !withMemo) {
      written = gatherInOrder(out, sequence);
      outPos += static_cast<std::uint64_t>(written) * header_.recordLength;
    } else if (!order_ && !withMemo) {
      // Natural order without memos: the record area as one range.
      const std::uint64_t total = static_cast<std::uint64_t>(count) * header_.recordLength;
      dbf_.copyRangeTo(out, header_.headerLength, header_.headerLength, total);
      outPos += total;
      written = count;
    } else {
      // With memos: record by record (in the index's sequence, or in
      // natural order), each memo text into the copy's own memo file.
      DbFile& memoOut = memoCopy->file();
      std::uint64_t memoPos = memoHeader.size();
      std::string memoBuffer;
      const std::uint32_t total = order_ ? static_cast<std::uint32_t>(sequence.size()) : count;
      for (std::uint32_t i = 0; i < total; ++i) {
        recno_ = order_ ? sequence[i] : i + 1;
        eof_ = false;
        dbf_.readExact(header_.recordOffset(recno_), record_.data(), header_.recordLength, "a record");
        view_ = record_.data();
        std::string rec = record_;
        for (const auto& f : header_.fields) {
          if (!f.inMemoFile) continue;
          const int index = fieldIndexOf(f.name);
          MemoData memo;
          try {
            const std::optional<std::uint32_t> block = memo_->pointedBlock(rawField(index));
            if (!block)
              throw CorruptFile(path() + ": field " + f.name + " of record " + std::to_string(recno_) +
                                " points at no memo of " + memo_->path());
            if (*block != 0 && !fieldNull(index)) memo = memo_->read(*block);
          } catch (const CorruptFile& e) {
            if (!options.unreadableMemos) throw;
            options.unreadableMemos->push_back("record " + std::to_string(recno_) + ", field " + f.name +
                                               ": the memo cannot be read and was copied empty (" + e.what() + ")");
          }
          std::string pointer = MemoFile::pointerBytes(0, f.length);
          if (!memo.bytes.empty()) {
            pointer = MemoFile::pointerBytes(static_cast<std::uint32_t>(memoPos / memoShape.blockSize), f.length);
            const std::string blocks = memoShape.frame(memo.bytes, memo.type);
            memoBuffer += blocks;
            memoPos += blocks.size();
          }
          rec.replace(static_cast<std::size_t>(f.offset), pointer.size(), pointer);
        }
        if (memoBuffer.size() >= (1u << 20)) {
          memoOut.writeAt(memoPos - memoBuffer.size(), memoBuffer.data(), memoBuffer.size());
          memoBuffer.clear();
        }
        buffer += rec;
        ++written;
        if (buffer.size() >= (1u << 20)) flushBuffer();
      }
      if (!buffer.empty()) flushBuffer();
      if (!memoBuffer.empty()) memoOut.writeAt(memoPos - memoBuffer.size(), memoBuffer.data(), memoBuffer.size());
      std::uint8_t next[4];
      memoShape.putNextFree(next, static_cast<std::uint32_t>(memoPos / memoShape.blockSize));
      memoOut.writeAt(0, next, 4);
    }
    if (written != count)
      throw CorruptFile(path() + ": the copy holds " + std::to_string(written) + " of " + std::to_string(count) +
                        " records; no backup was made");
    out.writeAt(outPos, "\x1A", 1);
    std::uint8_t countBytes[4];
    putLe32(countBytes, written);
    out.writeAt(4, countBytes, 4);
    copy.finish(options.durable);
    if (memoCopy) memoCopy->finish(options.durable);

    // The memo file goes in place first, then the table. The old backup's
    // memo file is kept aside (a hard link) until the table is in place,
    // so that a failure between the two renames leaves the old backup
    // whole; with no old memo, the new one is removed again.
    std::string keptMemo;
    if (withMemo && env.infoAt(memoTarget)) {
      keptMemo = folderOf(target) + "/" + system::kTemporaryPrefix + std::to_string(env.processId()) + "-oldmemo-000000";
      env.remove(keptMemo);
      if (env.link(memoTarget, keptMemo)) env.markTemporary(keptMemo);
      else keptMemo.clear();
    }
    if (memoCopy) {
      try {
        memoCopy->putInPlace("the copy's memo file");
      } catch (...) {
        if (!keptMemo.empty()) env.remove(keptMemo);
        throw;
      }
    }
    try {
      copy.putInPlace("the copy");
    } catch (...) {
      if (!keptMemo.empty()) env.rename(keptMemo, memoTarget);
      else if (withMemo) env.remove(memoTarget);
      throw;
    }
    if (!keptMemo.empty()) env.remove(keptMemo);
  } catch (...) {
    restorePosition();
    throw;
  }
  if (options.durable) syncFolderOf(env, target);
  restorePosition();
}

std::vector<std::uint32_t> Table::orderSequence(std::uint32_t count) {
  std::vector<std::uint32_t> sequence;
  sequence.reserve(count);
  std::vector<bool> listed(static_cast<std::size_t>(count) + 1, false);
  order_->forEachRecno([&](std::uint32_t recno) {
    if (recno == 0 || recno > count || listed[recno])
      throw CorruptFile(path() + ": the index does not list each record once; rebuild the index");
    listed[recno] = true;
    sequence.push_back(recno);
  });
  if (sequence.size() != count && order_->unique()) {
    // A unique index lists the first record of each key: the others follow
    // in natural order, so that the copy still holds every record.
    for (std::uint32_t r = 1; r <= count; ++r)
      if (!listed[r]) sequence.push_back(r);
  }
  if (sequence.size() != count)
    throw CorruptFile(path() + ": the index lists " + std::to_string(sequence.size()) + " of " + std::to_string(count) +
                      " records; rebuild the index");
  return sequence;
}

std::unique_ptr<system::MappedArea> Table::mapRecordArea(std::uint32_t count, std::uint64_t& areaStart) {
  // The records are read through a read-only mapping of the record area:
  // its pages are the page cache's own, so a random order costs no system
  // call per record and no copy of the table in this process's memory.
  areaStart = header_.headerLength / 4096 * 4096;
  if (count == 0) return nullptr;
  const std::uint64_t areaEnd = header_.recordOffset(count) + header_.recordLength;
  // An area a 32-bit address space cannot hold is read record by record.
  if (areaEnd - areaStart > std::numeric_limits<std::size_t>::max() / 2) return nullptr;
  return dbf_.mapForReading(areaStart, static_cast<std::size_t>(areaEnd - areaStart));
}

void Table::gatherRecords(system::MappedArea* mapped, std::uint64_t areaStart, char* to,
                          const std::uint32_t* recnos, std::size_t n, std::size_t ahead) {
  const std::size_t recLen = header_.recordLength;
  if (mapped) {
    const auto firstRecord = static_cast<std::size_t>(header_.headerLength - areaStart);
    if (!mapped->gather(to, firstRecord, recLen, recnos, n, ahead))
      throw IoError(path() + ": the table shrank while it was being read");
    return;
  }
  for (std::size_t k = 0; k < n; ++k) dbf_.readExact(header_.recordOffset(recnos[k]), to + k * recLen, recLen, "a record");
}

std::uint32_t Table::gatherInOrder(DbFile& out, const std::vector<std::uint32_t>& sequence) {
  // The records gathered in the index's sequence into a small buffer that
  // is written out whenever it fills.
  const auto count = static_cast<std::uint32_t>(sequence.size());
  std::uint64_t areaStart = 0;
  const std::unique_ptr<system::MappedArea> mapped = mapRecordArea(count, areaStart);
  const std::size_t recLen = header_.recordLength;
  const std::size_t perBuffer = std::max<std::size_t>(1, (1u << 20) / recLen);
  std::string buffer(perBuffer * recLen, ' ');
  std::uint64_t outPos = header_.headerLength;
  for (std::size_t i = 0; i < sequence.size();) {
    const std::size_t n = std::min(perBuffer, sequence.size() - i);
    gatherRecords(mapped.get(), areaStart, buffer.data(), sequence.data() + i, n, sequence.size() - i - n);
    out.writeAt(outPos, buffer.data(), n * recLen);
    outPos += n * recLen;
    i += n;
  }
  return count;
}

void Table::forEachRecord(const std::function<void(Table&)>& visit) {
  if (!order_) {
    scanNatural([&](Table& t) {
      visit(t);
      return false;
    });
    return;
  }
  std::vector<std::uint32_t> sequence;
  std::uint32_t count = 0;
  {
    const ReadHold hold = readHold();
    count = recordCount();
    sequence = orderSequence(count);
  }
  // The mapping reaches the largest record the sequence names.
  std::uint64_t areaStart = 0;
  const std::unique_ptr<system::MappedArea> mapped = mapRecordArea(count, areaStart);
  const std::size_t recLen = header_.recordLength;
  const std::size_t perBuffer = std::max<std::size_t>(1, (1u << 20) / recLen);
  std::string buffer(perBuffer * recLen, ' ');
  bof_ = false;
  orderSynced_ = false;
  for (std::size_t i = 0; i < sequence.size();) {
    const std::size_t n = std::min(perBuffer, sequence.size() - i);
    gatherRecords(mapped.get(), areaStart, buffer.data(), sequence.data() + i, n, sequence.size() - i - n);
    eof_ = false;
    for (std::size_t k = 0; k < n; ++k) {
      recno_ = sequence[i + k];
      view_ = buffer.data() + k * recLen;
      visit(*this);
    }
    i += n;
  }
  moveToEnd();
}

}  // namespace kuvo::table
