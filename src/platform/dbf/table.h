// One open table (a .dbf file with its optional .dbt memo file) in one work
// area, opened for shared use: navigation in natural or index order, field
// values, stores, appends, record locks, locate, and copy to a new table.
//
// Position: a record number from 1 to the record count, or the end
// position one past the last record, where the record number reads as
// count + 1 and fields read as empty values of their types.
//
// Shared use follows the byte-range lock convention of this file family
// (lock_ranges.h). A record locked by another program is never written.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/db_file.h"
#include "platform/dbf/dbf_header.h"
#include "platform/dbf/field_codec.h"
#include "platform/expr/expression.h"
#include "platform/dbf/memo_file.h"
#include "platform/dbf/record_change.h"
#include "platform/index/order.h"
#include "platform/expr/record_source.h"

namespace kuvo::table {

struct CopyOptions {
  bool durable = true;  // flush the copy to disk before it replaces the target
  // Where a memo that cannot be read is reported (one line each, naming
  // the record and field); it is carried over empty. Without a list, such
  // a memo stops the copy (CorruptFile).
  std::vector<std::string>* unreadableMemos = nullptr;
};

// An index found stale by Table::checkIndexesCurrent: the first record it
// does not list, and how many records at the table's end it lacks (0 when
// it lists the last one).
struct StaleIndex {
  std::string path;
  std::uint32_t firstMissing = 0;
  std::uint32_t missingAtEnd = 0;
};

class Table final : public RecordSource {
 public:
  // Opens shared and read-write (read-only when the file may only be read).
  // ".dbf" is added to a name without extension; the name is matched
  // case-insensitively when the exact one does not exist. Every file of
  // the table (memo, index, copies) is reached through `env`.
  // Throws FileNotFound, NotATable, TruncatedFile, CorruptFile, LockedError.
  static std::unique_ptr<Table> open(const std::string& name, Environment& env = system::systemEnvironment());
  ~Table() override;

  const std::string& path() const { return dbf_.path(); }
  const std::string& memoPath() const;
  // The open memo file; null when the table has none.
  const MemoFile* memoFile() const { return memo_.get(); }
  bool readOnly() const { return dbf_.readOnly() || header_.readOnlyDialect || header_.foreignIndex; }
  // The table has an index of another program's kind (byte 28 of its
  // header) that a change here would leave stale: it is only read.
  bool foreignIndex() const { return header_.foreignIndex; }
  const DbfHeader& header() const { return header_; }
  Environment& environment() const { return dbf_.environment(); }
  // The code page the header's language-driver byte names (0: none stated).
  int statedCodePage() const {
    return codePageOfLanguageDriver(static_cast<std::uint8_t>(header_.rawHeader.size() > 29 ? header_.rawHeader[29] : 0));
  }
  // The facts of the open table file. Throws IoError.
  FileInfo fileInfo() const { return dbf_.info(); }

  int fieldCount() const { return static_cast<int>(header_.fields.size()); }
  const std::string& fieldName(int index) const { return header_.fields.at(index - 1).name; }
  const FieldDesc& fieldDesc(int index) const override { return header_.fields.at(index - 1); }
  int fieldIndexOf(std::string_view upperName) const override;

  // Navigation in the controlling order.
  void goTop();
  void goBottom();
  // Moves `n` records (0 re-reads the current record from the file).
  void skip(long n = 1);
  void goTo(std::uint32_t recno);
  bool eof() const { return eof_; }
  bool bof() const { return bof_; }
  std::uint32_t recno() const override { return recno_; }
  // Re-read from the file, so records other programs appended count.
  std::uint32_t recordCount();
  bool deleted() const override;

  // Throws CorruptFile for a memo field whose pointer is damaged. A null
  // field (Visual FoxPro) reads as the empty value of its type.
  Value fieldValue(int index) override;
  // Whether a field of the current record is null (its null flag is set).
  bool fieldNull(int index) const;
  // Whether a memo field of the current record points at a memo (without
  // reading it).
  bool hasMemo(int index) const;
  // Whether a field of the current record holds bytes that are no value
  // of its type: a memo pointer to no memo of the memo file (its text
  // cannot be read; a new memo can be stored over it), or a number field
  // holding something other than blanks or one number (asterisks of an
  // overflowed write, letters).
  bool fieldDamaged(int index) const;
  // The non-exact comparison of a field of the current record with
  // `wanted`, without building the field's value for text fields.
  bool fieldMatches(int index, const Value& wanted);
  // The current record's bytes, deletion mark first.
  std::string_view recordBytes() const { return std::string_view(view_, header_.recordLength); }
  // The stored bytes of a field in the current record (blanks at the end).
  std::string_view rawField(int index) const;
  // Stores into the current record under its record lock; maintains the
  // index. Throws StoreRefused (read-only, too wide, wrong type, no
  // record), LockedError (another program holds the record).
  void storeField(int index, const Value& value);
  // Appends a blank record under the append lock; it becomes current.
  // Autoincrement fields take their next values.
  void appendBlank();
  // A blank record's bytes (deletion mark first): what appendBlank writes.
  const std::string& blankRecord() const { return blank_; }
  // Appends `record` (its bytes, deletion mark first) the same way.
  void appendRecord(const std::string& record);
  // Appends `record` with memos for its memo fields (field number, memo
  // bytes) as one change: the memos are written first, then the record
  // that points at them, so a stop at any instant leaves no record or a
  // whole one. Throws as appendRecord does.
  void appendRecordWithMemos(std::string record, const std::vector<std::pair<int, std::string>>& memos);
  // Marks the current record deleted or live again, under its record lock
  // (StoreRefused, LockedError as for a store). The index keeps listing it.
  void setDeleted(bool deleted);

  // Locks the current record for an edit (true when held). Released by
  // unlockRecord or when the table closes.
  bool lockRecord(double timeoutSeconds = 1.0);
  void unlockRecord();
  void unlockRecord(std::uint32_t recno);
  bool recordLocked(std::uint32_t recno) const { return heldLocks_.count(recno) != 0; }

  // The table for this program alone, to rewrite it whole: the in-use
  // byte exclusive (no other program of this suite has it open), the
  // whole-table lock in its superset form, and neither the table nor its
  // memo file open anywhere else (programs that lock nothing while they
  // read, a file server's open for another machine; where the system
  // cannot tell, the locks decide). False, with nothing held, when
  // another program stands in the way after `timeoutSeconds`. Released by
  // releaseExclusiveUse or when the table closes.
  // Also false when the files at the table's names are no longer the ones
  // open (a pack ended meanwhile).
  bool takeExclusiveUse(double timeoutSeconds = 0.0);
  void releaseExclusiveUse();
  // Whether the table and memo files open are still the ones at their
  // names, with no pack journal beside them.
  bool stillAtItsName() const;

  // Holds the table still for reading (in index order, the index's shared
  // lock) while the hold lives. Never kept across terminal output or a
  // key wait. Throws LockedError when the lock cannot be had in time.
  // How long a read waits for the index lock before it gives up.
  static constexpr double kReadWait = 5.0;
  ReadHold readHold(double timeoutSeconds = kReadWait) { return order_ ? order_->readHold(timeoutSeconds) : ReadHold(); }

  // The controlling index; null for natural order.
  void setOrder(std::unique_ptr<Order> order);
  Order* order() { return order_.get(); }
  // A further index kept current on every store and append, beside the
  // controlling one: a change that moves a record in several indexes
  // reaches all of them and the table, or none.
  void keepIndex(std::unique_ptr<Order> order);
  // The index key expression; empty without an index.
  std::string indexKey() const;

  // The value of an expression over the current record.
  Value evaluate(std::string_view expression);
  // From the first record in the controlling order, the first for which
  // `condition` holds; at the end position when none does.
  bool locate(const std::function<bool(Table&)>& condition);
  // locate with fieldMatches(field, wanted) as the condition, as fast as
  // the order allows: in index order, a field the key follows is sought in
  // the index and only its candidates read; any other field is found by a
  // block scan of the table, then placed in index order by one walk over
  // the index pages. Same result as the record-by-record locate.
  bool locateField(int field, const Value& wanted);
  // Visits the records in natural order, reading the file in large blocks,
  // until `visit` returns true (the table then stands on that record) or
  // the records end (the end position).
  bool scanNatural(const std::function<bool(Table&)>& visit);

  // Visits every record in the controlling order (natural order without
  // an index; a unique index's unlisted records follow in natural order),
  // the table standing on each in turn: fields, values, memos and the
  // deletion mark read as for a current record. Each record is read whole,
  // in large blocks; in index order the sequence is read first, under the
  // index's shared lock, which `visit` never runs under. The table then
  // stands at the end position. CorruptFile for an index that does not
  // list each record once.
  void forEachRecord(const std::function<void(Table&)>& visit);
  // The same visit, in which every record is one some program wrote whole:
  // a block is read under a shared lock of its records' locks, or, while
  // another program holds one of them, read again until each record is
  // known whole, a record being changed then read under its own lock
  // (table_whole_records.cpp). Throws LockedError when that lock is not had
  // within kReadWait.
  void forEachWholeRecord(const std::function<void(Table&)>& visit);

  // Writes every record, in the controlling order, into a new table at
  // `target` (same structure and format, deleted marks kept, memo texts
  // into the copy's own memo file). Built in a temporary file beside the
  // target and renamed over it only when complete; the memo texts go to
  // "<target>.dbt". A target that is a file this table has open (table,
  // memo, index) is refused, and so is a copy that would not hold every
  // record exactly once.
  void copyTo(const std::string& target, CopyOptions options = {});

  // A cheap look at every index kept for the common stale case: records
  // past the last one the index is known to list, which it does not list
  // (another program appended them keeping only some other index). An
  // index found stale refuses key changes and appends (StoreRefused) until
  // a later look finds it current (it was rebuilt); reading in its order
  // stays allowed. A look costs a few seeks. Returns the stale ones.
  std::vector<StaleIndex> checkIndexesCurrent();

  // What the table and its order have to tell the user (an interrupted
  // change finished, an index that does not agree with the table), each
  // once; taken away by the call.
  std::vector<std::string> takeNotes();

  // A mark that changes whenever any program writes the table, its memo
  // file or its index (their sizes and modification times), for a cheap
  // look at whether what is shown may be out of date.
  std::uint64_t changeMark() const;

  void close();

 private:
  Table(DbFile dbf, DbfHeader header);
  // One try (table_open.cpp): null when a pack replaced the files while
  // the in-use lock was awaited.
  static std::unique_ptr<Table> openOnce(const std::string& path, Environment& env);
  void loadRecord();
  void moveToEnd();
  void goEdge(bool top);  // the first (or last) record in the controlling order
  void syncOrder();
  bool stepForward();
  bool stepBack();
  EncodedField encodeField(const FieldDesc& f, const Value& value);
  // StoreRefused when the table may not be changed at all.
  void refuseChanges() const;
  // A bit of the current record's null flags; setFlagBit sets one in
  // `record`. Bit -1 (none) reads false and is never set.
  bool flagBit(int bit) const;
  void setFlagBit(std::string& record, int bit, bool on) const;
  // The index key of a record's bytes (the current record is untouched).
  std::string keyOfRecord(Order& order, std::string& bytes);
  // Every order kept current: the controlling one first.
  std::vector<Order*> keptOrders() const;
  // The coordinator of a change of this table's records (record_change.h).
  RecordChange recordChange();
  // StoreRefused unless every order of `moves` can follow the change: none
  // found stale, none that this program cannot update.
  void refuseMoves(const std::vector<IndexMove>& moves, const char* what) const;
  // The current record, reached through the order, against its entry's key.
  void checkEntry();
  void noteDisagreement(const std::string& what);
  // The lowest record whose index key is `key` (0: none), by a scan of the
  // table; the table stays where it stood.
  std::uint32_t lowestRecordWithKey(Order& order, std::string_view key);
  // Where the table stands, to come back to it without reading the file.
  struct Position {
    std::uint32_t recno;
    bool eof, bof, synced, unlisted;
    std::string record;
  };
  Position position() const { return {recno_, eof_, bof_, orderSynced_, unlisted_, record_}; }
  void standAt(Position p);
  Value decodeField(const FieldDesc& f, std::string_view raw);
  void stampHeaderDate();
  // Every record number in index order; CorruptFile unless each of the
  // `count` records is listed exactly once.
  std::vector<std::uint32_t> orderSequence(std::uint32_t count);
  std::uint32_t gatherInOrder(DbFile& out, const std::vector<std::uint32_t>& sequence);
  // Reads the records numbered recnos[0..n) into `to`, one after another,
  // through `mapped` (the record area from `areaStart`) when there is one;
  // `ahead` more numbers may be read from `recnos` to prefetch.
  void gatherRecords(system::MappedArea* mapped, std::uint64_t areaStart, char* to, const std::uint32_t* recnos,
                     std::size_t n, std::size_t ahead);
  // A read-only mapping of the record area up to record `count` (null when
  // there is nothing to map, or the area is too large to map), and where
  // it starts in the file.
  std::unique_ptr<system::MappedArea> mapRecordArea(std::uint32_t count, std::uint64_t& areaStart);
  // Whether the index lists record `recno` (a unique index: its key).
  bool listedIn(Order& order, std::uint32_t recno);
  // StoreRefused when `order` was found stale.
  void refuseStale(const Order& order) const;
  // Reads record `recno` into `to` under its record lock (shared), waited
  // for up to `waitSeconds`; false when it was not had. readChangingRecord
  // waits kReadWait and throws LockedError.
  bool readUnderRecordLock(std::uint32_t recno, char* to, double waitSeconds);
  void readChangingRecord(std::uint32_t recno, char* to);
  // The two index-order searches of locateField.
  bool seekField(int field, const Value& wanted, const Order::KeySearch& how);
  bool scanThenWalk(int field, const Value& wanted);
  // Stands on record `recno` found by a search (0: the end position).
  bool landOn(std::uint32_t recno);

  DbFile dbf_;
  DbfHeader header_;
  std::unique_ptr<MemoFile> memo_;
  std::unique_ptr<Order> order_;
  std::vector<std::unique_ptr<Order>> others_;
  std::uint32_t recno_ = 1;
  bool eof_ = true;
  bool bof_ = true;
  bool orderSynced_ = false;
  // The current record is one a unique index does not list; the record the
  // order goes on with after it (0: none).
  bool unlisted_ = false;
  std::uint32_t unlistedNext_ = 0;
  bool modified_ = false;
  std::string record_;       // the current record's bytes (blank at the end position)
  const char* view_ = nullptr;  // where fields are read: record_, or a block during a scan
  std::string blank_;
  std::set<std::uint32_t> heldLocks_;
  bool scanning_ = false;  // a whole-order scan is under way
  bool disagreementNoted_ = false;
  std::vector<std::string> notes_;
  std::optional<Expression> lastExpression_;
};

// The words for a stale index: what it lacks, and the command that
// rebuilds it.
std::string staleIndexMessage(const Table& table, const StaleIndex& stale);

// Gives back a record lock the table holds when the guard ends, whatever
// record the table stands on by then.
class RecordLockHeld {
 public:
  RecordLockHeld(Table& table, std::uint32_t recno) : table_(table), recno_(recno) {}
  ~RecordLockHeld() { table_.unlockRecord(recno_); }
  RecordLockHeld(const RecordLockHeld&) = delete;
  RecordLockHeld& operator=(const RecordLockHeld&) = delete;

 private:
  Table& table_;
  std::uint32_t recno_;
};

}  // namespace kuvo::table
