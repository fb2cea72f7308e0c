#include "platform/dbf/table.h"

#include <algorithm>
#include <cstring>

#include "platform/files/errors.h"
#include "platform/dbf/field_codec.h"
#include "platform/values/date_time.h"
#include "platform/files/file_name.h"
#include "platform/files/le.h"
#include "platform/files/lock_ranges.h"
#include "platform/dbf/pack_journal.h"

namespace kuvo::table {
namespace {

constexpr double kAppendLockWait = 5.0;
constexpr double kNewRecordLockWait = 1.0;
constexpr std::uint32_t kMaxRecords = 0xFFFFFFFFu;  // the header's count is 32 bits
constexpr std::size_t kScanBlock = 1u << 20;
// How long an open waits for a pack of another program to end, and how
// often it looks again.
constexpr double kInUseWait = 2.0;
constexpr double kReopenPause = 0.02;

// Marks a whole-order scan for the lifetime of the guard.
class ScanGuard {
 public:
  ScanGuard(Order& order, bool& scanning) : order_(order), scanning_(scanning) {
    order_.setScanning(true);
    scanning_ = true;
  }
  ~ScanGuard() {
    order_.setScanning(false);
    scanning_ = false;
  }
  ScanGuard(const ScanGuard&) = delete;
  ScanGuard& operator=(const ScanGuard&) = delete;

 private:
  Order& order_;
  bool& scanning_;
};

}  // namespace

std::unique_ptr<Table> Table::open(const std::string& name, Environment& env) {
  if (name.empty()) throw FileNotFound("no table name was given");
  const std::string path = resolveExisting(env, withDefaultExtension(name, ".dbf"));
  // A pack that ends while this open waits for it leaves other files at
  // the names: the open begins again on them.
  const double deadline = env.clock().monotonic() + kInUseWait;
  for (;;) {
    try {
      if (std::unique_ptr<Table> table = openOnce(path, env)) return table;
    } catch (const LockedError&) {
      if (env.clock().monotonic() >= deadline) throw;
    }
    if (env.clock().monotonic() >= deadline)
      throw LockedError(path + ": another program is rewriting the table (pack); try again");
    env.clock().sleep(kReopenPause);
  }
}

bool Table::takeExclusiveUse(double timeoutSeconds) {
  if (!dbf_.lock(kTableInUseByte, 1, timeoutSeconds)) return false;
  if (!dbf_.lock(kLockBase, kLockBase + 1, timeoutSeconds)) {
    dbf_.lockShared(kTableInUseByte, 1);
    return false;
  }
  // Another program has a file of the table open, or a pack that ended
  // while this one waited put other files at the names.
  const bool openElsewhere = dbf_.otherOpens() == Environment::OtherOpens::kSome ||
                             (memo_ && memo_->file().otherOpens() == Environment::OtherOpens::kSome);
  if (openElsewhere || !stillAtItsName()) {
    releaseExclusiveUse();
    return false;
  }
  return true;
}

void Table::releaseExclusiveUse() {
  dbf_.unlock(kLockBase, kLockBase + 1);
  dbf_.lockShared(kTableInUseByte, 1);
}

Table::Table(DbFile dbf, DbfHeader header) : dbf_(std::move(dbf)), header_(std::move(header)) {
  // A new record holds each field's empty value: blanks for text and
  // digits, zeros for binary numbers and pointers, no null flag set.
  blank_.assign(header_.recordLength, ' ');
  for (const auto& f : header_.fields) blank_.replace(static_cast<std::size_t>(f.offset), static_cast<std::size_t>(f.length), blankBytes(f));
  if (header_.nullFlagsLength > 0)
    blank_.replace(static_cast<std::size_t>(header_.nullFlagsOffset), static_cast<std::size_t>(header_.nullFlagsLength),
                   static_cast<std::size_t>(header_.nullFlagsLength), '\0');
  bool needsMemo = header_.hasMemoFile;
  for (const auto& f : header_.fields)
    if (f.inMemoFile) needsMemo = true;
  if (needsMemo) {
    const std::string& path = dbf_.path();
    const MemoLayout layout = header_.kind.memo;
    const std::string extension = MemoShape{layout, 512}.extension();
    // "<table>.dbt" (".fpt") is the memo of a backup copy and wins when it
    // exists: the copy's usual memo name belongs to the table it was made
    // from.
    Environment& env = dbf_.environment();
    std::string memoPath = resolveExisting(env, path + extension);
    if (!env.infoAt(memoPath)) memoPath = resolveExisting(env, withExtension(path, extension));
    try {
      DbFile memo(env, memoPath, dbf_.readOnly() ? DbFile::Mode::kReadOnly : DbFile::Mode::kReadWrite);
      memo_ = std::make_unique<MemoFile>(std::move(memo), layout);
    } catch (const FileNotFound&) {
      throw FileNotFound(path + ": its memo file " + memoPath + " is missing");
    }
  }
}

Table::~Table() {
  try {
    close();
  } catch (...) {
    // Closing never throws out of a destructor; the data is already written.
  }
}

const std::string& Table::memoPath() const {
  static const std::string kNone;
  return memo_ ? memo_->path() : kNone;
}

int Table::fieldIndexOf(std::string_view upperName) const {
  for (std::size_t i = 0; i < header_.fields.size(); ++i)
    if (header_.fields[i].name == upperName) return static_cast<int>(i + 1);
  return 0;
}

std::uint32_t Table::recordCount() {
  std::uint8_t raw[4];
  dbf_.readExact(4, raw, 4, "the table header");
  std::uint32_t count = le32(raw);
  std::uint64_t size = dbf_.size();
  std::uint64_t fits = size > header_.headerLength ? (size - header_.headerLength) / header_.recordLength : 0;
  if (count > fits) count = static_cast<std::uint32_t>(fits);  // a writer is between record and count
  header_.recordCount = count;
  return count;
}

void Table::loadRecord() {
  record_.assign(header_.recordLength, ' ');
  std::size_t n = dbf_.readAt(header_.recordOffset(recno_), record_.data(), record_.size());
  if (n < record_.size()) std::fill(record_.begin() + static_cast<long>(n), record_.end(), ' ');
  view_ = record_.data();
}

void Table::moveToEnd() {
  recno_ = header_.recordCount + 1;
  eof_ = true;
  record_ = blank_;
  view_ = record_.data();
}

void Table::goTo(std::uint32_t recno) {
  std::uint32_t count = recordCount();
  orderSynced_ = false;
  unlisted_ = false;
  bof_ = false;
  if (recno < 1 || recno > count) {
    moveToEnd();
    bof_ = count == 0;
    return;
  }
  recno_ = recno;
  eof_ = false;
  loadRecord();
}

void Table::goTop() { goEdge(true); }

void Table::goBottom() { goEdge(false); }

void Table::goEdge(bool top) {
  const ReadHold hold = readHold();
  std::uint32_t count = recordCount();
  std::uint32_t recno = count == 0 ? 0 : order_ ? (top ? order_->top() : order_->bottom()) : (top ? 1 : count);
  orderSynced_ = order_ != nullptr;
  unlisted_ = false;
  bof_ = false;
  if (recno == 0) {
    moveToEnd();
    bof_ = true;
    return;
  }
  recno_ = recno;
  eof_ = false;
  loadRecord();
}

void Table::syncOrder() {
  if (!order_ || eof_) return;
  if (orderSynced_ && order_->changedElsewhere()) {
    // Another program changed the index: the record may sort elsewhere now.
    loadRecord();
    orderSynced_ = false;
  }
  if (orderSynced_) return;
  unlisted_ = false;
  std::string key = order_->keyOf(*this);
  if (order_->seek(key, recno_)) {
    orderSynced_ = true;
    return;
  }
  // Once more with the record and the index read under the index lock:
  // another program may have stood between writing the one and the other.
  const ReadHold hold = order_->readHold(kReadWait);
  loadRecord();
  key = order_->keyOf(*this);
  if (order_->seek(key, recno_)) {
    orderSynced_ = true;
    return;
  }
  // A unique index lists only the first record of a key: this one stands
  // just before the first entry not below its key. Any other index that
  // lacks the record disagrees with the table: said once, and the walk
  // goes on from where the record's key would be.
  if (!order_->unique()) noteDisagreement("it has no entry for record " + std::to_string(recno_));
  unlisted_ = true;
  unlistedNext_ = order_->seekNear(key);
  orderSynced_ = true;
}

bool Table::stepForward() {
  if (eof_) return false;
  std::uint32_t next;
  ReadHold hold;  // in index order, one lock for the whole step
  if (order_) {
    hold = order_->readHold(kReadWait);
    syncOrder();
    if (unlisted_) {
      next = unlistedNext_;
      unlisted_ = false;
      if (next == 0) orderSynced_ = false;
    } else {
      next = order_->next();
    }
  } else {
    std::uint32_t count = recordCount();
    next = recno_ < count ? recno_ + 1 : 0;
  }
  if (next == 0) {
    recordCount();
    moveToEnd();
    return false;
  }
  recno_ = next;
  loadRecord();
  checkEntry();
  return true;
}

bool Table::stepBack() {
  if (eof_) {
    goBottom();
    if (eof_) bof_ = true;
    return !eof_;
  }
  std::uint32_t prev;
  ReadHold hold;  // in index order, one lock for the whole step
  if (order_) {
    hold = order_->readHold(kReadWait);
    syncOrder();
    if (unlisted_) {
      prev = unlistedNext_ != 0 ? order_->prev() : order_->bottom();
      unlisted_ = false;
      if (prev == 0) orderSynced_ = false;
    } else {
      prev = order_->prev();
    }
  } else {
    prev = recno_ > 1 ? recno_ - 1 : 0;
  }
  if (prev == 0) {
    bof_ = true;
    loadRecord();
    return false;
  }
  recno_ = prev;
  loadRecord();
  checkEntry();
  return true;
}

void Table::checkEntry() {
  if (!order_ || scanning_ || disagreementNoted_) return;
  // The record reached through an entry must have that entry's key.
  if (order_->keyOf(*this) != order_->currentKey())
    noteDisagreement("record " + std::to_string(recno_) + " stands under a key that is not its own");
}

void Table::noteDisagreement(const std::string& what) {
  if (disagreementNoted_) return;
  disagreementNoted_ = true;
  const std::string index = order_->path().empty() ? std::string("the index") : order_->path();
  notes_.push_back(index + " does not agree with the table (" + what + "), so its order is not to be trusted; rebuild it: kuvo2-index reindex " +
                   path() + " " + index);
}

std::vector<std::string> Table::takeNotes() {
  std::vector<std::string> notes = std::exchange(notes_, {});
  if (order_)
    for (auto& n : order_->takeNotes()) notes.push_back(std::move(n));
  return notes;
}

void Table::skip(long n) {
  if (n == 0) {
    if (!eof_) loadRecord();
    else {
      recordCount();
      moveToEnd();
    }
    return;
  }
  bof_ = false;
  if (n > 0) {
    for (long i = 0; i < n; ++i)
      if (!stepForward()) break;
  } else {
    for (long i = 0; i < -n; ++i)
      if (!stepBack()) break;
  }
}

bool Table::deleted() const { return view_ && view_[0] == '*'; }

std::string_view Table::rawField(int index) const {
  const FieldDesc& f = fieldDesc(index);
  return std::string_view(view_ + f.offset, static_cast<std::size_t>(f.length));
}

bool Table::flagBit(int bit) const {
  if (bit < 0 || header_.nullFlagsLength == 0 || !view_) return false;
  const auto byte = static_cast<unsigned char>(view_[header_.nullFlagsOffset + bit / 8]);
  return (byte >> (bit % 8)) & 1;
}

Value Table::decodeField(const FieldDesc& f, std::string_view raw) {
  if (flagBit(f.nullBit)) return table::decodeField(f, blankBytes(f));  // null: the empty value of its type
  if (f.inMemoFile) {
    if (!memo_) return Value::text(std::string(raw));
    const std::optional<std::uint32_t> block = memo_->pointedBlock(raw);
    if (!block)
      throw CorruptFile(path() + ": field " + f.name + " of record " + std::to_string(recno_) + " holds \"" +
                        std::string(raw) + "\", which is no memo of " + memo_->path());
    if (*block == 0) return Value::memo("");
    return Value::memo(memo_->readText(*block));
  }
  return table::decodeField(f, raw, flagBit(f.lengthBit));
}

Value Table::fieldValue(int index) { return decodeField(fieldDesc(index), rawField(index)); }

bool Table::fieldNull(int index) const { return flagBit(fieldDesc(index).nullBit); }

bool Table::hasMemo(int index) const {
  const FieldDesc& f = fieldDesc(index);
  if (!f.inMemoFile || !memo_ || fieldNull(index)) return false;
  const std::optional<std::uint32_t> block = memo_->pointedBlock(rawField(index));
  return block && *block != 0;
}

bool Table::fieldDamaged(int index) const {
  const FieldDesc& f = fieldDesc(index);
  if (fieldNull(index)) return false;
  if (f.type == 'N' || f.type == 'F') {
    const std::string_view raw = rawField(index);
    return raw.find_first_not_of(' ') != std::string_view::npos && !Decimal::parse(raw);
  }
  if (!f.inMemoFile || !memo_) return false;
  return !memo_->pointedBlock(rawField(index));
}

bool Table::fieldMatches(int index, const Value& wanted) {
  const FieldDesc& f = fieldDesc(index);
  if (f.type == 'C' && wanted.isText()) {
    std::string_view raw = rawField(index);
    const std::string& w = wanted.asText();
    return raw.size() >= w.size() && std::memcmp(raw.data(), w.data(), w.size()) == 0;
  }
  return nonExactEquals(fieldValue(index), wanted);
}

void Table::refuseChanges() const {
  if (header_.foreignIndex)
    throw StoreRefused(path() + ": the table has a " + header_.foreignIndexName() +
                       " index that this program cannot keep up to date, so it is only read");
  if (readOnly()) throw StoreRefused(path() + ": the table is open read-only");
}

EncodedField Table::encodeField(const FieldDesc& f, const Value& value) {
  refuseChanges();
  if (!f.writable)
    throw StoreRefused(path() + ": field " + f.name + " (type " + std::string(1, f.type) +
                       ") cannot be changed by this program");
  // A two-digit year typed into a date-time is taken near the year it had.
  int nearYear = dbf_.environment().clock().today().year;
  if (f.type == 'T' && !eof_ && !flagBit(f.nullBit)) {
    const Value old = table::decodeField(f, rawField(fieldIndexOf(f.name)));
    if (const auto dt = dateTimeFromText(old.asText(), nearYear); dt && dt->date != 0) nearYear = dt->date / 10000;
  }
  return table::encodeValue(f, value, path(), nearYear);
}

void Table::setFlagBit(std::string& record, int bit, bool on) const {
  if (bit < 0 || header_.nullFlagsLength == 0) return;
  char& byte = record[static_cast<std::size_t>(header_.nullFlagsOffset + bit / 8)];
  const auto mask = static_cast<unsigned char>(1u << (bit % 8));
  byte = static_cast<char>(on ? (static_cast<unsigned char>(byte) | mask) : (static_cast<unsigned char>(byte) & ~mask));
}

void Table::storeField(int index, const Value& value) {
  const FieldDesc& f = fieldDesc(index);
  EncodedField encoded = encodeField(f, value);  // refuses before anything is touched
  std::string& bytes = encoded.bytes;
  if (eof_) throw StoreRefused(path() + ": there is no current record to store into");
  const std::uint32_t recno = recno_;
  bool temporaryLock = !recordLocked(recno);
  if (temporaryLock && !lockRecord())
    throw LockedError(path() + ": record " + std::to_string(recno) + " is locked by another program");
  std::optional<RangeLock> memoLock;
  bool memoAppended = false;
  try {
    loadRecord();  // the record as it is now, with other programs' changes
    const std::vector<Order*> kept = keptOrders();
    std::vector<std::string> oldKeys;
    for (Order* o : kept) oldKeys.push_back(o->keyOf(*this));
    if (f.inMemoFile) {
      const std::string& text = value.asText();
      if (text.empty()) {
        bytes = MemoFile::pointerBytes(0, f.length);
      } else {
        // The allocation lock is kept until the record points at the new
        // memo, so that a store that fails can take the memo back.
        if (!dbf_.lock(kLockBase, 1, kAppendLockWait))
          throw LockedError(path() + ": another program keeps the table busy (append lock)");
        memoLock.emplace(dbf_, kLockBase, 1);
        bytes = MemoFile::pointerBytes(memo_->append(text), f.length);
        memoAppended = true;
      }
    }
    std::string changed = record_;
    changed.replace(static_cast<std::size_t>(f.offset), bytes.size(), bytes);
    // A value stored is no longer null; a varchar's length bit follows it.
    setFlagBit(changed, f.nullBit, false);
    setFlagBit(changed, f.lengthBit, encoded.shortValue);
    // The new keys first: a key that cannot be built refuses the store
    // before anything is written. The orders whose key changes move the
    // record; the others stand by.
    std::vector<IndexMove> moves;
    std::vector<Order*> bystanders;
    std::optional<std::string> controllingKey;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      std::string key = keyOfRecord(*kept[i], changed);
      if (key == oldKeys[i]) {
        bystanders.push_back(kept[i]);
        continue;
      }
      if (kept[i] == order_.get()) controllingKey = key;
      moves.push_back({kept[i], oldKeys[i], std::move(key)});
    }
    refuseMoves(moves, "the change would move the record in an index this program cannot update");
    if (moves.empty()) bystanders.clear();  // nothing to hold still for a change of no key
    // One write of the bytes that change: the field, and the null flags
    // when they change too.
    std::size_t first = 0, last = 0;
    for (std::size_t i = 0; i < changed.size(); ++i)
      if (changed[i] != record_[i]) {
        if (last == 0) first = i;
        last = i + 1;
      }
    if (last > first) {
      const std::uint64_t at = header_.recordOffset(recno) + first;
      const std::string after = changed.substr(first, last - first);
      // A change an index could not follow puts the bytes back.
      const std::string before = record_.substr(first, last - first);
      recordChange().run(recno, moves, bystanders,
                         {[&](const Order::Announce&) {
                            dbf_.writeAt(at, after.data(), after.size());
                            return recno;
                          },
                          [&] { dbf_.writeAt(at, before.data(), before.size()); }});
    }
    if (changed != record_) {
      record_ = std::move(changed);
      view_ = record_.data();
      modified_ = true;
    }
    if (controllingKey) {
      orderSynced_ = order_->seek(*controllingKey, recno);
      unlisted_ = false;
    }
  } catch (...) {
    if (memoAppended) {
      try {
        memo_->undoLastAppend();  // the record does not point at it
      } catch (...) {
      }
    }
    if (temporaryLock) unlockRecord();
    throw;
  }
  if (temporaryLock) unlockRecord();
}

void Table::setDeleted(bool deleted) {
  refuseChanges();
  if (eof_) throw StoreRefused(path() + ": there is no current record to mark");
  const std::uint32_t recno = recno_;
  const bool temporaryLock = !recordLocked(recno);
  if (temporaryLock && !lockRecord())
    throw LockedError(path() + ": record " + std::to_string(recno) + " is locked by another program");
  try {
    loadRecord();
    const char mark = deleted ? '*' : ' ';
    if (record_[0] != mark) {
      // The mark is not part of any key: the indexes stay as they are.
      const char before = record_[0];
      const std::uint64_t at = header_.recordOffset(recno);
      recordChange().run(recno, {}, {},
                         {[&](const Order::Announce&) {
                            dbf_.writeAt(at, &mark, 1);
                            return recno;
                          },
                          [&] { dbf_.writeAt(at, &before, 1); }});
      record_[0] = mark;
      view_ = record_.data();
      modified_ = true;
    }
  } catch (...) {
    if (temporaryLock) unlockRecord();
    throw;
  }
  if (temporaryLock) unlockRecord();
}

std::string Table::keyOfRecord(Order& order, std::string& bytes) {
  // Evaluated with `bytes` standing in for the current record for a moment.
  record_.swap(bytes);
  view_ = record_.data();
  std::string key;
  try {
    key = order.keyOf(*this);
  } catch (...) {
    record_.swap(bytes);
    view_ = record_.data();
    throw;
  }
  record_.swap(bytes);
  view_ = record_.data();
  return key;
}

void Table::standAt(Position p) {
  recno_ = p.recno;
  eof_ = p.eof;
  bof_ = p.bof;
  orderSynced_ = p.synced;
  unlisted_ = p.unlisted;
  record_ = std::move(p.record);
  view_ = record_.data();
}

std::uint32_t Table::lowestRecordWithKey(Order& order, std::string_view key) {
  Position saved = position();
  std::uint32_t found = 0;
  try {
    scanNatural([&](Table& t) {
      if (order.keyOf(t) != key) return false;
      found = t.recno();
      return true;
    });
  } catch (...) {
    standAt(std::move(saved));
    throw;
  }
  standAt(std::move(saved));
  return found;
}

void Table::appendBlank() { appendRecord(blank_); }

void Table::appendRecord(const std::string& record) {
  refuseChanges();
  if (record.size() != header_.recordLength)
    throw StoreRefused(path() + ": a record of " + std::to_string(record.size()) + " bytes does not fit the table's " +
                       std::to_string(header_.recordLength));
  std::vector<IndexMove> moves;
  for (Order* o : keptOrders()) {
    std::string bytes = record;
    moves.push_back({o, std::nullopt, keyOfRecord(*o, bytes)});  // before anything is written
  }
  refuseMoves(moves, "a new record would need a key in an index this program cannot update");
  std::optional<RangeLock> newRecordLock;
  // What an append that fails puts back: the header's count and date, and
  // the file's end as it was (the end mark, and whatever followed it).
  bool touched = false;
  std::string headBefore;
  std::uint64_t endBefore = 0, sizeBefore = 0;
  std::string tailBefore;
  // The autoincrement counters as they were, for the undo.
  std::vector<std::pair<std::uint64_t, std::string>> countersBefore;
  std::string appended = record;
  auto undo = [&] {
    if (!touched) return;
    for (const auto& [at, bytes] : countersBefore) dbf_.writeAt(at, bytes.data(), bytes.size());
    dbf_.writeAt(1, headBefore.data() + 1, 7);
    dbf_.truncate(sizeBefore);
    if (!tailBefore.empty()) dbf_.writeAt(endBefore, tailBefore.data(), tailBefore.size());
  };
  std::optional<RangeLock> appendLock;
  auto writeRecord = [&](const Order::Announce& announce) -> std::uint32_t {
    if (!dbf_.lock(kLockBase, 1, kAppendLockWait))
      throw LockedError(path() + ": another program keeps the table busy (append lock)");
    appendLock.emplace(dbf_, kLockBase, 1);  // kept until the append is whole or undone
    std::uint8_t raw[4];
    dbf_.readExact(4, raw, 4, "the table header");
    if (le32(raw) == kMaxRecords)
      throw StoreRefused(path() + ": the table holds " + std::to_string(kMaxRecords) +
                         " records, as many as the format can count; no record can be added");
    const std::uint32_t recno = le32(raw) + 1;
    // The new record's own lock before anything is written: it is what a
    // whole-table lock of any classic form covers (the append byte alone is
    // not, in the form that starts past it). It is held until the record
    // and its key are in place.
    if (!dbf_.lock(kLockBase + recno, 1, kNewRecordLockWait))
      throw LockedError(path() + ": another program keeps the table locked; no record was added");
    newRecordLock.emplace(dbf_, kLockBase + recno, 1);
    headBefore.assign(8, '\0');
    dbf_.readExact(0, headBefore.data(), 8, "the table header");
    endBefore = header_.recordOffset(recno);
    sizeBefore = dbf_.size();
    if (sizeBefore > endBefore) {
      tailBefore.resize(static_cast<std::size_t>(std::min<std::uint64_t>(sizeBefore - endBefore, 4096)));
      tailBefore.resize(dbf_.readAt(endBefore, tailBefore.data(), tailBefore.size()));
    }
    if (announce) announce(recno);
    touched = true;
    // Autoincrement fields take their descriptors' next values, which move
    // on by their steps, before the record is written: a crash after that
    // skips a value but never gives one twice.
    for (const auto& a : header_.autoIncrements) {
      std::string counter(5, '\0');
      dbf_.readExact(a.at, counter.data(), 5, "a field descriptor");
      auto* c = reinterpret_cast<std::uint8_t*>(counter.data());
      const std::uint32_t next = le32(c);
      const FieldDesc& f = fieldDesc(a.field);
      putLe32(reinterpret_cast<std::uint8_t*>(appended.data()) + f.offset, next);
      countersBefore.emplace_back(a.at, counter.substr(0, 4));
      putLe32(c, next + c[4]);
      dbf_.writeAt(a.at, counter.data(), 4);
      header_.rawDescriptors.replace(static_cast<std::size_t>(a.at - DbfHeader::kFixedSize), 4, counter.substr(0, 4));
    }
    // The record and the end mark first, then the count: a crash between
    // them leaves the table as it was, with some bytes past its end.
    std::string bytes = appended;
    bytes += '\x1A';
    dbf_.writeAt(header_.recordOffset(recno), bytes.data(), bytes.size());
    std::string head = header_.rawHeader.substr(0, 8);
    stampToday(dbf_.environment(), head);
    putLe32(reinterpret_cast<std::uint8_t*>(head.data()) + 4, recno);
    dbf_.writeAt(1, head.data() + 1, 7);
    header_.rawHeader.replace(0, 8, head);
    header_.recordCount = recno;
    return recno;
  };
  const std::uint32_t recno = recordChange().run(0, moves, {}, {writeRecord, undo});
  // Let go before reading the index again: a lock held while waiting for
  // another would keep a writer that holds that one waiting for this one.
  appendLock.reset();
  newRecordLock.reset();
  recno_ = recno;
  eof_ = false;
  bof_ = false;
  record_ = appended;
  view_ = record_.data();
  unlisted_ = false;
  if (order_) orderSynced_ = order_->seek(*moves.front().newKey, recno);
}

bool Table::lockRecord(double timeoutSeconds) {
  if (eof_) return false;
  if (recordLocked(recno_)) return true;
  if (!dbf_.lock(kLockBase + recno_, 1, timeoutSeconds)) return false;
  heldLocks_.insert(recno_);
  return true;
}

void Table::unlockRecord() { unlockRecord(recno_); }

void Table::unlockRecord(std::uint32_t recno) {
  if (heldLocks_.erase(recno)) dbf_.unlock(kLockBase + recno, 1);
}

std::vector<Order*> Table::keptOrders() const {
  std::vector<Order*> kept;
  if (order_) kept.push_back(order_.get());
  for (const auto& o : others_) kept.push_back(o.get());
  return kept;
}

void Table::keepIndex(std::unique_ptr<Order> order) { others_.push_back(std::move(order)); }

RecordChange Table::recordChange() {
  return RecordChange(dbf_.environment(), [this](Order& o, std::string_view key) { return lowestRecordWithKey(o, key); },
                      kReadWait);
}

void Table::refuseMoves(const std::vector<IndexMove>& moves, const char* what) const {
  for (const IndexMove& m : moves) {
    refuseStale(*m.order);
    if (!m.order->updatable()) throw StoreRefused(path() + ": " + what);
  }
}

void Table::setOrder(std::unique_ptr<Order> order) {
  order_ = std::move(order);
  orderSynced_ = false;
}

std::string Table::indexKey() const { return order_ ? order_->expression() : std::string(); }

Value Table::evaluate(std::string_view expression) {
  if (!lastExpression_ || lastExpression_->text() != expression)
    lastExpression_ = Expression::compile(expression, *this);
  return lastExpression_->evaluate(*this);
}

bool Table::locate(const std::function<bool(Table&)>& condition) {
  if (order_) {
    ScanGuard scan(*order_, scanning_);
    for (goTop(); !eof_; skip(1))
      if (condition(*this)) return true;
    return false;
  }
  return scanNatural(condition);
}

bool Table::scanNatural(const std::function<bool(Table&)>& visit) {
  // Read the file in large blocks and visit the records in place.
  const std::uint32_t count = recordCount();
  const std::size_t perBlock = std::max<std::size_t>(1, kScanBlock / header_.recordLength);
  std::string block;
  bof_ = false;
  orderSynced_ = false;
  for (std::uint32_t first = 1; first <= count;) {
    std::size_t n = std::min<std::size_t>(perBlock, count - first + 1);
    block.resize(n * header_.recordLength);
    std::size_t got = dbf_.readAt(header_.recordOffset(first), block.data(), block.size());
    n = std::min(n, got / header_.recordLength);
    if (n == 0) break;
    eof_ = false;
    for (std::size_t k = 0; k < n; ++k) {
      recno_ = first + static_cast<std::uint32_t>(k);
      view_ = block.data() + k * header_.recordLength;
      if (visit(*this)) {
        record_.assign(view_, header_.recordLength);
        view_ = record_.data();
        return true;
      }
    }
    first += static_cast<std::uint32_t>(n);
  }
  moveToEnd();
  return false;
}

void Table::stampHeaderDate() {
  std::string head = header_.rawHeader;
  stampToday(dbf_.environment(), head);
  dbf_.writeAt(1, head.data() + 1, 3);
}

std::uint64_t Table::changeMark() const {
  std::uint64_t mark = 1469598103934665603ull;  // FNV-1a over the files' sizes and times
  auto mix = [&](std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      mark ^= (v >> (8 * i)) & 0xFF;
      mark *= 1099511628211ull;
    }
  };
  auto add = [&](const std::optional<FileInfo>& info) {
    if (!info) return;
    mix(info->size);
    mix(static_cast<std::uint64_t>(info->modifiedSeconds));
    mix(static_cast<std::uint64_t>(info->modifiedNanoseconds));
    mix(info->inode);
  };
  add(dbf_.tryInfo());
  if (memo_) add(memo_->file().tryInfo());
  if (order_) add(order_->fileInfo());
  for (const auto& o : others_) add(o->fileInfo());
  return mark;
}

void Table::close() {
  if (!dbf_.isOpen()) return;
  if (modified_ && !dbf_.readOnly()) {
    modified_ = false;
    stampHeaderDate();
  }
  order_.reset();
  others_.clear();
  memo_.reset();
  heldLocks_.clear();
  dbf_.close();  // also drops every lock this table held
}

}  // namespace kuvo::table
