#include "table_tools/table_pack.h"

#include <memory>
#include <optional>

#include "platform/dbf/pack_journal.h"
#include "platform/dbf/table.h"
#include "platform/files/db_file.h"
#include "platform/files/errors.h"
#include "platform/files/file_name.h"
#include "platform/files/file_replacement.h"
#include "platform/files/le.h"
#include "platform/ntx/ntx_build.h"
#include "platform/ntx/ntx_file.h"
#include "platform/ntx/ntx_lock.h"

namespace kuvo::tools {
namespace {

using table::DbFile;
using table::Table;

struct IndexToBuild {
  std::string path;
  std::string expression;
  bool unique = false;
  DbFile file;  // held open for its lock
};

// Writes the live records of `t` to `newTable` (and their memos to
// `newMemo`); returns how many were kept.
std::uint32_t writeLiveRecords(Table& t, const std::string& newTable, const std::string& newMemo, unsigned mode) {
  system::Environment& env = t.environment();
  const table::DbfHeader& h = t.header();
  DbFile out(env, newTable, DbFile::Mode::kCreateExclusive, mode);
  std::optional<DbFile> memoOut;
  const table::MemoFile* memo = t.memoFile();
  table::MemoShape shape = memo ? memo->shape() : table::MemoShape{};
  std::uint64_t memoPos = 0;
  std::string memoBuffer;
  if (memo) {
    memoOut.emplace(env, newMemo, DbFile::Mode::kCreateExclusive, mode);
    const std::string head = shape.emptyFile(table::baseNameOf(t.path()));
    memoOut->writeAt(0, head.data(), head.size());
    memoPos = head.size();
  }
  std::string head = h.rawHeader;
  table::stampToday(env, head);
  out.writeAt(0, head.data(), head.size());
  out.writeAt(head.size(), h.rawDescriptors.data(), h.rawDescriptors.size());
  std::uint64_t outPos = h.headerLength;
  std::uint32_t kept = 0;
  std::string buffer;
  t.forEachRecord([&](Table& r) {
    if (r.deleted()) return;
    std::string record(r.recordBytes());
    for (int i = 1; i <= r.fieldCount(); ++i) {
      const table::FieldDesc& f = r.fieldDesc(i);
      if (!f.inMemoFile || !memo) continue;
      std::string pointer = table::MemoFile::pointerBytes(0, f.length);
      if (r.hasMemo(i)) {
        const std::optional<std::uint32_t> block = memo->pointedBlock(r.rawField(i));
        const table::MemoData data = memo->read(*block);
        if (!data.bytes.empty()) {
          pointer = table::MemoFile::pointerBytes(static_cast<std::uint32_t>(memoPos / shape.blockSize), f.length);
          const std::string blocks = shape.frame(data.bytes, data.type);
          memoBuffer += blocks;
          memoPos += blocks.size();
        }
      } else if (r.fieldNull(i)) {
        pointer = std::string(r.rawField(i));  // a null keeps its bytes; its flag says it is null
      }
      record.replace(static_cast<std::size_t>(f.offset), pointer.size(), pointer);
    }
    buffer += record;
    ++kept;
    if (buffer.size() >= (1u << 20)) {
      out.writeAt(outPos, buffer.data(), buffer.size());
      outPos += buffer.size();
      buffer.clear();
    }
    if (memoBuffer.size() >= (1u << 20)) {
      memoOut->writeAt(memoPos - memoBuffer.size(), memoBuffer.data(), memoBuffer.size());
      memoBuffer.clear();
    }
  });
  if (!buffer.empty()) out.writeAt(outPos, buffer.data(), buffer.size());
  outPos += buffer.size();
  out.writeAt(outPos, "\x1A", 1);
  std::uint8_t count[4];
  table::putLe32(count, kept);
  out.writeAt(4, count, 4);
  out.sync();
  if (memoOut) {
    if (!memoBuffer.empty()) memoOut->writeAt(memoPos - memoBuffer.size(), memoBuffer.data(), memoBuffer.size());
    std::uint8_t next[4];
    shape.putNextFree(next, static_cast<std::uint32_t>(memoPos / shape.blockSize));
    memoOut->writeAt(0, next, 4);
    memoOut->sync();
  }
  return kept;
}

}  // namespace

PackReport packTable(system::Environment& env, const std::string& tableName, const std::vector<std::string>& indexNames) {
  std::unique_ptr<Table> t = Table::open(tableName, env);
  if (t->readOnly())
    throw table::StoreRefused(t->path() + ": the table is only read by this program (" +
                              (t->foreignIndex() ? "it has a " + t->header().foreignIndexName() + " index"
                                                 : std::string("its kind or its file")) +
                              "), so it is not packed");
  // Every index named: its header says how to build it again; its lock,
  // like the table's, is held until the end.
  std::vector<IndexToBuild> indexes;
  for (const std::string& name : indexNames) {
    IndexToBuild index;
    index.path = table::resolveExisting(env, table::withDefaultExtension(name, ".ntx"));
    const table::ntx::Header header = table::ntx::NtxFile::open(index.path, env)->header();
    index.expression = header.expression;
    index.unique = header.unique;
    index.file = DbFile(env, index.path, DbFile::Mode::kReadWrite);
    indexes.push_back(std::move(index));
  }
  if (!t->takeExclusiveUse())
    throw table::LockedError(t->path() + ": another program has the table open or locked; it was not packed");
  for (IndexToBuild& index : indexes) {
    if (!table::ntx::lockIndex(index.file, true, 0.0))
      throw table::LockedError(index.path + ": another program keeps the index locked; the table was not packed");
    if (index.file.otherOpens() == system::Environment::OtherOpens::kSome)
      throw table::LockedError(index.path + ": another program has the index open; the table was not packed");
  }

  const std::string newTable = table::packNewPath(t->path());
  const bool withMemo = t->memoFile() != nullptr;
  const std::string newMemo = withMemo ? newTable + t->memoFile()->shape().extension() : std::string();
  std::vector<std::pair<std::string, std::string>> files;
  if (withMemo) files.emplace_back(newMemo, t->memoPath());
  for (const IndexToBuild& index : indexes) files.emplace_back(table::packNewPath(index.path), index.path);
  files.emplace_back(newTable, t->path());  // the table last: until it moves, readers see the old records
  // Leftovers of a rewrite stopped before it could write its journal.
  for (const auto& pair : files) env.remove(pair.first);
  table::PackJournal journal(env, t->path(), files);

  PackReport report;
  const unsigned mode = table::newFileMode(t->fileInfo());
  report.kept = writeLiveRecords(*t, newTable, newMemo, mode);
  report.removed = t->recordCount() - report.kept;
  {
    std::unique_ptr<Table> fresh = Table::open(newTable, env);
    for (const IndexToBuild& index : indexes) {
      const std::size_t keys =
          table::createNtxIndex(*fresh, index.expression, table::packNewPath(index.path), index.unique);
      report.indexes.push_back(index.path + ": rebuilt on " + index.expression + (index.unique ? " (unique)" : "") +
                               ", " + std::to_string(keys) + " keys");
    }
  }
  journal.commit();
  journal.complete();
  return report;
}

}  // namespace kuvo::tools
