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
#include "platform/ntx/ntx_order.h"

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

// Writes the live records of `t` to `out` (and their memos to `memoOut`);
// returns how many were kept. A memo that cannot be read stops the pack
// with nothing changed: packing would lose it for good.
std::uint32_t writeLiveRecords(Table& t, DbFile& out, DbFile* memoOut) {
  system::Environment& env = t.environment();
  const table::DbfHeader& h = t.header();
  const table::MemoFile* memo = t.memoFile();
  table::MemoShape shape = memo ? memo->shape() : table::MemoShape{};
  std::uint64_t memoPos = 0;
  std::string memoBuffer;
  if (memo && memoOut) {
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
      if (r.fieldNull(i)) {
        pointer = std::string(r.rawField(i));  // a null keeps its bytes; its flag says it is null
      } else if (r.fieldDamaged(i)) {
        throw table::CorruptFile(t.path() + ": record " + std::to_string(r.recno()) + ", field " + f.name +
                                 " points at no memo of " + memo->path() +
                                 "; the table was not packed, since that would lose it: clear or mend the field first");
      } else if (r.hasMemo(i)) {
        table::MemoData data;
        try {
          data = memo->read(*memo->pointedBlock(r.rawField(i)));
        } catch (const table::CorruptFile& e) {
          throw table::CorruptFile(t.path() + ": record " + std::to_string(r.recno()) + ", field " + f.name +
                                   ": its memo cannot be read (" + e.what() +
                                   "); the table was not packed, since that would lose it");
        }
        if (!data.bytes.empty()) {
          pointer = table::MemoFile::pointerBytes(static_cast<std::uint32_t>(memoPos / shape.blockSize), f.length);
          const std::string blocks = shape.frame(data.bytes, data.type);
          memoBuffer += blocks;
          memoPos += blocks.size();
        }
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

// A new file of a pack, made beside the file it replaces, with that
// file's owner, group and mode: a pack that cannot give it those refuses
// here, before anything is written (the journal, not yet committed, takes
// the new files away).
DbFile makeNewFile(system::Environment& env, const std::string& target, const table::FileInfo& facts) {
  DbFile file(env, table::packNewPath(target), DbFile::Mode::kCreateExclusive, 0600);
  table::keepOwnerAndMode(file, facts, target);
  return file;
}

}  // namespace

PackReport packTable(system::Environment& env, const std::string& tableName, const std::vector<std::string>& indexNames) {
  std::unique_ptr<Table> t = Table::open(tableName, env);
  if (t->readOnly())
    throw table::StoreRefused(t->path() + ": the table is only read by this program (" +
                              (t->foreignIndex() ? "it has a " + t->header().foreignIndexName() + " index"
                                                 : std::string("its kind or its file")) +
                              "), so it is not packed");
  // Every index named is checked against the table as kuvo2 checks it at
  // the start (another table's index is refused); its header says how to
  // build it again; its lock, like the table's, is held until the end. An
  // index named twice, by any name, is rebuilt once.
  std::vector<IndexToBuild> indexes;
  std::vector<table::FileInfo> seen;
  for (const std::string& name : indexNames) {
    std::unique_ptr<table::NtxOrder> order = table::openNtxIndex(*t, name);
    if (!order) continue;
    table::checkIndexBelongs(*t, *order);
    const std::optional<table::FileInfo> facts = order->fileInfo();
    bool twice = false;
    for (const table::FileInfo& other : seen) twice = twice || (facts && other.sameFileAs(*facts));
    if (twice) continue;
    if (facts) seen.push_back(*facts);
    IndexToBuild index;
    index.path = order->path();
    index.expression = order->file().header().expression;
    index.unique = order->file().header().unique;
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

  table::PackFiles files;
  files.table = t->path();
  if (t->memoFile()) files.memo = t->memoPath();
  for (const IndexToBuild& index : indexes) files.indexes.push_back(index.path);
  // Leftovers of a pack stopped before it wrote its journal.
  env.remove(table::packNewPath(files.table));
  if (!files.memo.empty()) env.remove(table::packNewPath(files.memo));
  for (const std::string& index : files.indexes) env.remove(table::packNewPath(index));
  table::PackJournal journal(env, files);
  DbFile newTable = makeNewFile(env, files.table, t->fileInfo());
  std::optional<DbFile> newMemo;
  if (t->memoFile()) {
    const std::optional<table::FileInfo> memoFacts = env.infoAt(files.memo);
    newMemo.emplace(makeNewFile(env, files.memo, memoFacts ? *memoFacts : t->fileInfo()));
  }
  for (const IndexToBuild& index : indexes) makeNewFile(env, index.path, index.file.info());

  PackReport report;
  report.kept = writeLiveRecords(*t, newTable, newMemo ? &*newMemo : nullptr);
  report.removed = t->recordCount() - report.kept;
  newTable.close();
  newMemo.reset();
  {
    std::unique_ptr<Table> fresh = Table::open(table::packNewPath(files.table), env);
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
