/*
 * Keeps one current record of an open .dbf table in memory and moves it through the file by record
 * number or along an attached index order. Field reads decode the bytes at view_, which points
 * into record_ or, during a natural scan, into the scan's block. orderSynced_ and unlisted_ tell
 * where the index cursor stands relative to the current record, and syncOrder settles them before
 * an index step. Stores and appends compute the index key before they write the record. copyTo
 * builds temporary files and renames them into place at the end.
 */
#include "platform/table/table.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>
#include <optional>

#include "platform/table/errors.h"
#include "platform/table/file_name.h"
#include "platform/table/le.h"
#include "platform/table/number_text.h"
#include "platform/table/record_gather.h"
#include "platform/table/signals_held.h"
#include "platform/table/temporary_files.h"

namespace kuvo::table {
namespace {

// Seconds to wait for the byte at kLockBase, which serialises appends to the table and to its memo
// file.
constexpr double kAppendLockWait = 5.0;
constexpr std::size_t kScanBlock = 1u << 20;

// Marks a whole-order scan for the lifetime of the guard.
class ScanGuard {
 public:
  explicit ScanGuard(Order& order) : order_(order) { order_.setScanning(true); }
  // Runs on an early return and on an exception too, so the order does not stay in scanning mode.
  ~ScanGuard() { order_.setScanning(false); }
  ScanGuard(const ScanGuard&) = delete;
  ScanGuard& operator=(const ScanGuard&) = delete;

 private:
  Order& order_;
};

// Local calendar date. tm_year counts from 1900 and tm_mon from 0, so callers add 1900 and 1
// before they stamp a header.
std::tm today() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return t;
}

const char* typeName(char type) {
  switch (type) {
    case 'C': return "text";
    case 'N': case 'F': return "number";
    case 'D': return "date";
    case 'L': return "logical";
    case 'M': return "memo text";
    default: return "value";
  }
}

// Compares device and inode instead of names, so a hard link or another spelling of the path is
// recognised. lstat looks at a symbolic link itself, which is also what a rename onto that path
// would replace. A path that does not exist matches nothing.
bool sameFile(const std::string& path, const struct stat& other) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 && st.st_dev == other.st_dev && st.st_ino == other.st_ino;
}

// Right-aligned in ten characters, as many as storeField blanks for an empty memo: block 37
// becomes eight blanks and "37". The largest 32-bit number has ten digits, so it still fits.
std::string memoPointer(std::uint32_t block) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%10u", block);
  return buf;
}

}  // namespace

std::unique_ptr<Table> Table::open(const std::string& name) {
  if (name.empty()) throw FileNotFound("no table name was given");
  std::string path = resolveExisting(withDefaultExtension(name, ".dbf"));
  DbFile dbf(path, DbFile::Mode::kReadWrite);
  DbfHeader header = readDbfHeader(dbf, path);
  // The range starts one past kLockBase, so a program that merely holds the append lock does not
  // make the open fail.
  if (dbf.lockedByOther(kLockBase + 1, kLockBase))
    throw LockedError(path + ": another program has the table open for its exclusive use (locked)");
  std::unique_ptr<Table> table(new Table(std::move(dbf), std::move(header)));
  // Gives the caller a loaded record at once; an empty table comes back with both eof_ and bof_
  // set and view_ on a blank record.
  table->goTop();
  return table;
}

Table::Table(DbFile dbf, DbfHeader header) : dbf_(std::move(dbf)), header_(std::move(header)) {
  blank_.assign(header_.recordLength, ' ');
  bool needsMemo = header_.hasMemoFile;
  for (const auto& f : header_.fields)
    if (f.type == 'M' && f.writable) needsMemo = true;
  if (needsMemo) {
    const std::string& path = dbf_.path();
    // "<table>.dbt" is the memo of a backup copy and wins when it exists:
    // the copy's usual memo name belongs to the table it was made from.
    std::string memoPath = resolveExisting(path + ".dbt");
    struct stat st{};
    if (::stat(memoPath.c_str(), &st) != 0) memoPath = resolveExisting(withExtension(path, ".dbt"));
    try {
      DbFile memo(memoPath, dbf_.readOnly() ? DbFile::Mode::kReadOnly : DbFile::Mode::kReadWrite);
      // The first four bytes hold the number of the next free block, as copyTo writes it.
      if (memo.size() < 4) throw CorruptFile(memoPath + ": the memo file is too short to have a header");
      memo_ = std::make_unique<MemoFile>(std::move(memo));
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
  // The result is a reference, so the "no memo" answer needs a string that outlives the call.
  static const std::string kNone;
  return memo_ ? memo_->path() : kNone;
}

// Returns a 1-based position, with 0 for an unknown name. The comparison is exact, so the caller
// must have folded the name to upper case.
int Table::fieldIndexOf(std::string_view upperName) const {
  for (std::size_t i = 0; i < header_.fields.size(); ++i)
    if (header_.fields[i].name == upperName) return static_cast<int>(i + 1);
  return 0;
}

// Reads the count from the file each time, because other programs may append, and limits it to the
// whole records the file has room for. With a header of 66 bytes, records of 10 and a size of 110,
// (110 - 66) / 10 = 4, so a stored count of 5 is returned as 4. header_.recordCount is refreshed
// along the way, and moveToEnd depends on that.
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
  // Bytes the file could not supply become blanks, so that field offsets stay within a full-length
  // record.
  if (n < record_.size()) std::fill(record_.begin() + static_cast<long>(n), record_.end(), ' ');
  view_ = record_.data();
}

// Stands one past the last record, on a blank one. It uses header_.recordCount as it is, so
// callers run recordCount() first; bof_ is left for them to set.
void Table::moveToEnd() {
  recno_ = header_.recordCount + 1;
  eof_ = true;
  record_ = blank_;
  view_ = record_.data();
}

void Table::goTo(std::uint32_t recno) {
  std::uint32_t count = recordCount();
  // The move goes by record number and leaves the index cursor where it was, so the next index
  // step has to seek this record's entry first.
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
  // Taken before the count is read, so that the count and the edge entry belong to the same state
  // of the index. The hold lasts until the record is loaded.
  const std::shared_ptr<void> hold = order_ ? order_->readHold() : nullptr;
  std::uint32_t count = recordCount();
  std::uint32_t recno = count == 0 ? 0 : order_ ? (top ? order_->top() : order_->bottom()) : (top ? 1 : count);
  // The index cursor already stands on the entry just returned, so the next step needs no seek.
  orderSynced_ = order_ != nullptr;
  unlisted_ = false;
  bof_ = false;
  // Reached for an empty table and also for an index without entries; both leave eof_ and bof_
  // set.
  if (recno == 0) {
    moveToEnd();
    bof_ = true;
    return;
  }
  recno_ = recno;
  eof_ = false;
  loadRecord();
}

// Brings the index cursor to the current record before a step. The first try uses the record as
// held in memory, and the second reloads it under the index lock. If both miss, a non-unique index
// is reported as damaged, while in a unique one the record is marked unlisted.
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
  const std::shared_ptr<void> hold = order_->readHold();
  loadRecord();
  key = order_->keyOf(*this);
  if (order_->seek(key, recno_)) {
    orderSynced_ = true;
    return;
  }
  if (!order_->unique())
    throw CorruptFile(path() + ": the index has no entry for record " + std::to_string(recno_) +
                      " (rebuild the index)");
  // A unique index lists only the first record of a key: this one stands
  // just before the first entry not below its key.
  unlisted_ = true;
  // 0 means that no entry is at or above the key, so the record stands after the last entry.
  unlistedNext_ = order_->seekNear(key);
  orderSynced_ = true;
}

bool Table::stepForward() {
  if (eof_) return false;
  std::uint32_t next;
  if (order_) {
    const std::shared_ptr<void> hold = order_->readHold();  // one lock for the whole step
    syncOrder();
    if (unlisted_) {
      // The cursor is already on this entry, so calling next() here would jump over it. Once the
      // record is loaded, cursor and table agree again.
      next = unlistedNext_;
      unlisted_ = false;
      if (next == 0) orderSynced_ = false;
    } else {
      next = order_->next();
    }
  } else {
    std::uint32_t count = recordCount();
    // The count is fresh, so records that another program has just appended are reached as well.
    next = recno_ < count ? recno_ + 1 : 0;
  }
  if (next == 0) {
    // The index branch has not read the count, and moveToEnd needs the current one to place
    // recno_.
    recordCount();
    moveToEnd();
    return false;
  }
  recno_ = next;
  loadRecord();
  return true;
}

bool Table::stepBack() {
  // From past the end, one step back lands on the last record and counts as a full step. If
  // goBottom finds nothing, the table stays at the end with bof_ set.
  if (eof_) {
    goBottom();
    if (eof_) bof_ = true;
    return !eof_;
  }
  std::uint32_t prev;
  if (order_) {
    const std::shared_ptr<void> hold = order_->readHold();  // one lock for the whole step
    syncOrder();
    if (unlisted_) {
      // The cursor stands on the entry that follows this record, so the one before it is wanted.
      // Without a following entry, the record's predecessor is the last entry of the index.
      prev = unlistedNext_ != 0 ? order_->prev() : order_->bottom();
      unlisted_ = false;
      if (prev == 0) orderSynced_ = false;
    } else {
      prev = order_->prev();
    }
  } else {
    prev = recno_ > 1 ? recno_ - 1 : 0;
  }
  // Stepping before the first record keeps recno_ where it is and only raises bof_; the record is
  // reloaded to show its present contents.
  if (prev == 0) {
    bof_ = true;
    loadRecord();
    return false;
  }
  recno_ = prev;
  loadRecord();
  return true;
}

// skip(0) refreshes the current record, or the end position, without moving. Otherwise steps are
// taken one at a time until one fails: skip(-3) from record 2 in natural order reaches record 1,
// sets bof_ on the second step and does not try the third.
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

// The view points into record_ or into a scan's block, so it is valid only until the next move,
// load or store. `index` is 1-based, as fieldIndexOf returns it.
std::string_view Table::rawField(int index) const {
  const FieldDesc& f = fieldDesc(index);
  return std::string_view(view_ + f.offset, static_cast<std::size_t>(f.length));
}

Value Table::decodeField(const FieldDesc& f, std::string_view raw) {
  switch (f.type) {
    case 'C': return Value::text(std::string(raw));
    case 'N':
    case 'F':
      if (!f.writable && f.type == 'N' && f.length > 20) return Value::text(std::string(raw));
      return Value::number(parseNumber(raw));
    case 'D': {
      if (raw.size() != 8) return Value::text(std::string(raw));
      int y = 0, m = 0, d = 0;
      for (int i = 0; i < 8; ++i) {
        char c = raw[static_cast<std::size_t>(i)];
        // One character that is no digit, as in a blank date, makes the whole field the empty date
        // 0.
        if (c < '0' || c > '9') return Value::date(0);
        int digit = c - '0';
        if (i < 4) y = y * 10 + digit;
        else if (i < 6) m = m * 10 + digit;
        else d = d * 10 + digit;
      }
      return Value::date(makeDate(y, m, d));
    }
    case 'L': {
      char c = raw.empty() ? ' ' : raw[0];
      return Value::logical(c == 'T' || c == 't' || c == 'Y' || c == 'y');
    }
    case 'M': {
      if (!f.writable || !memo_) return Value::text(std::string(raw));
      // No value means the pointer is damaged and raises an error; block 0 means the memo is
      // empty. Keeping the two apart stops a damaged pointer from reading as empty text.
      const std::optional<std::uint32_t> block = memo_->pointedBlock(raw);
      if (!block)
        throw CorruptFile(path() + ": field " + f.name + " of record " + std::to_string(recno_) + " holds \"" +
                          std::string(raw) + "\", which is no memo of " + memo_->path());
      if (*block == 0) return Value::memo("");
      return Value::memo(memo_->read(*block));
    }
    default: return Value::text(std::string(raw));
  }
}

Value Table::fieldValue(int index) { return decodeField(fieldDesc(index), rawField(index)); }

// Makes the same check as decodeField but reports the result instead of throwing, so a caller can
// ask before it reads the value.
bool Table::memoDamaged(int index) const {
  const FieldDesc& f = fieldDesc(index);
  if (f.type != 'M' || !f.writable || !memo_) return false;
  return !memo_->pointedBlock(rawField(index));
}

bool Table::fieldMatches(int index, const Value& wanted) {
  const FieldDesc& f = fieldDesc(index);
  // Text is compared in place as a prefix, without building a Value: wanted "AB" matches a field
  // holding "ABC  ", an empty wanted text matches any field, and text longer than the field
  // matches none.
  if (f.type == 'C' && wanted.isText()) {
    std::string_view raw = rawField(index);
    const std::string& w = wanted.asText();
    return raw.size() >= w.size() && std::memcmp(raw.data(), w.data(), w.size()) == 0;
  }
  return nonExactEquals(fieldValue(index), wanted);
}

// Produces the exact bytes for the field, or throws, without touching the file. storeField relies
// on this to refuse a value before it takes a lock.
std::string Table::encodeField(const FieldDesc& f, const Value& value) {
  if (readOnly() || !f.writable)
    throw StoreRefused(path() + ": field " + f.name + " (type " + std::string(1, f.type) +
                       ") cannot be changed by this program");
  auto wrongType = [&]() {
    return StoreRefused(path() + ": field " + f.name + " needs a " + typeName(f.type) + " value");
  };
  const auto width = static_cast<std::size_t>(f.length);
  switch (f.type) {
    case 'C': {
      if (!value.isText()) throw wrongType();
      std::string s = value.asText();
      // Short text is filled up with blanks and long text is cut at the field's width without an
      // error.
      s.resize(width, ' ');
      return s;
    }
    case 'N':
    case 'F': {
      if (value.type() != Value::Type::kNumber) throw wrongType();
      // Unlike text, a number is not cut: 1234.5 in a field of 6 positions with 2 decimals would
      // need the seven characters "1234.50" and is refused.
      auto text = formatNumber(value.asNumber(), f.length, f.decimals);
      if (!text) {
        char shown[64];
        std::snprintf(shown, sizeof shown, "%.*f", f.decimals, value.asNumber());
        throw StoreRefused(path() + ": the number " + shown + " does not fit field " + f.name + " (" +
                           std::to_string(f.length) + " positions, " + std::to_string(f.decimals) + " decimals)");
      }
      return *text;
    }
    case 'D': {
      if (value.type() != Value::Type::kDate) throw wrongType();
      if (value.asDate() == 0) return std::string(8, ' ');
      const int d = value.asDate();
      // The number carries year, month and day as the decimal digits YYYYMMDD, which the divisions
      // take apart. Zero, the empty date, was turned into blanks above.
      if (!isValidDate(d / 10000, (d / 100) % 100, d % 100))
        throw StoreRefused(path() + ": " + std::to_string(d) + " is not a date; field " + f.name + " keeps its value");
      char buf[16];
      std::snprintf(buf, sizeof buf, "%08d", value.asDate());
      return buf;
    }
    case 'L':
      if (value.type() != Value::Type::kLogical) throw wrongType();
      return value.asLogical() ? "T" : "F";
    case 'M':
      if (!value.isText()) throw wrongType();
      return {};  // written through the memo file by storeField
    default: throw wrongType();
  }
}

void Table::storeField(int index, const Value& value) {
  const FieldDesc& f = fieldDesc(index);
  std::string bytes = encodeField(f, value);  // refuses before anything is touched
  if (eof_) throw StoreRefused(path() + ": there is no current record to store into");
  const std::uint32_t recno = recno_;
  // A lock the caller already holds is left in place; one taken here is released again on success
  // and on failure.
  bool temporaryLock = !recordLocked(recno);
  if (temporaryLock && !lockRecord())
    throw LockedError(path() + ": record " + std::to_string(recno) + " is locked by another program");
  try {
    loadRecord();  // the record as it is now, with other programs' changes
    // Taken from the record just reloaded, because the entry to be replaced belongs to what the
    // file holds now and not to what was read earlier.
    std::string oldKey = order_ ? order_->keyOf(*this) : std::string();
    if (f.type == 'M') {
      const std::string& text = value.asText();
      if (text.empty()) {
        bytes.assign(10, ' ');
      } else {
        if (!dbf_.lock(kLockBase, 1, kAppendLockWait))
          throw LockedError(path() + ": another program keeps the table busy (append lock)");
        try {
          // The text is appended before any record points to it. If a later step fails, the record
          // still carries its old pointer and the old text remains readable. The append lock is
          // dropped on both paths.
          bytes = memoPointer(memo_->append(text));
        } catch (...) {
          dbf_.unlock(kLockBase, 1);
          throw;
        }
        dbf_.unlock(kLockBase, 1);
      }
    }
    std::string changed = record_;
    changed.replace(static_cast<std::size_t>(f.offset), bytes.size(), bytes);
    std::string newKey;
    if (order_) {
      // The new key first: a key that cannot be built refuses the store
      // before anything is written.
      newKey = keyOfRecord(changed);
      // An index that cannot be updated still allows changes that leave its key alone.
      if (newKey != oldKey && !order_->updatable())
        throw StoreRefused(path() + ": the change would move the record in an index this program cannot update");
    }
    // Writes only this field's bytes, so the rest of the record in the file is not touched.
    auto writeRecord = [&] {
      dbf_.writeAt(header_.recordOffset(recno) + static_cast<std::uint64_t>(f.offset), bytes.data(), bytes.size());
    };
    if (order_ && newKey != oldKey) {
      // The record and its index entry change together, under the index
      // lock and without a termination signal between them.
      SignalsHeld held;
      order_->replace(oldKey, newKey, recno, writeRecord);
    } else if (changed != record_) {
      writeRecord();
    }
    if (changed != record_) {
      record_ = std::move(changed);
      view_ = record_.data();
      // Tells close() to stamp the header date.
      modified_ = true;
    }
    if (order_ && newKey != oldKey) {
      // The entry has moved, so the cursor is placed on its new position. If the seek misses,
      // orderSynced_ is false and the next step searches again.
      orderSynced_ = order_->seek(newKey, recno);
      unlisted_ = false;
    }
  } catch (...) {
    if (temporaryLock) unlockRecord();
    throw;
  }
  if (temporaryLock) unlockRecord();
}

// The strings are swapped rather than copied and swapped back on both paths, so the caller gets
// `bytes` back unchanged. view_ has to be set after each swap, because it points into the buffer
// that record_ owned before. Needs an order to be set.
std::string Table::keyOfRecord(std::string& bytes) {
  // Evaluated with `bytes` standing in for the current record for a moment.
  record_.swap(bytes);
  view_ = record_.data();
  std::string key;
  try {
    key = order_->keyOf(*this);
  } catch (...) {
    record_.swap(bytes);
    view_ = record_.data();
    throw;
  }
  record_.swap(bytes);
  view_ = record_.data();
  return key;
}

void Table::appendBlank() {
  if (readOnly()) throw StoreRefused(path() + ": the table is open read-only; no record can be added");
  if (order_ && !order_->updatable())
    throw StoreRefused(path() + ": a new record would need a key in an index this program cannot update");
  std::string key;
  if (order_) {
    std::string blank = blank_;
    key = keyOfRecord(blank);  // before anything is written
  }
  auto writeRecord = [&]() -> std::uint32_t {
    if (!dbf_.lock(kLockBase, 1, kAppendLockWait))
      throw LockedError(path() + ": another program keeps the table busy (append lock)");
    std::uint32_t recno = 0;
    try {
      std::uint8_t raw[4];
      dbf_.readExact(4, raw, 4, "the table header");
      // Read from the file under the append lock, because header_.recordCount may be older than
      // another program's last append. With a stored count of 7 the new record is number 8.
      recno = le32(raw) + 1;
      // The record and the end mark first, then the count: a crash between
      // them leaves the table as it was, with some bytes past its end.
      std::string bytes = blank_;
      // The new record starts where the old end mark stood, so a new mark has to follow it.
      bytes += '\x1A';
      dbf_.writeAt(header_.recordOffset(recno), bytes.data(), bytes.size());
      std::string head = header_.rawHeader.substr(0, 8);
      std::tm t = today();
      stampDate(head, t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
      putLe32(reinterpret_cast<std::uint8_t*>(head.data()) + 4, recno);
      // Date (bytes 1 to 3) and count (bytes 4 to 7) go out in one write; byte 0 is left alone.
      // Since the date is stamped here, an append does not need to set modified_.
      dbf_.writeAt(1, head.data() + 1, 7);
      header_.rawHeader.replace(0, 8, head);
      header_.recordCount = recno;
    } catch (...) {
      dbf_.unlock(kLockBase, 1);
      throw;
    }
    dbf_.unlock(kLockBase, 1);
    return recno;
  };
  std::uint32_t recno = 0;
  if (order_) {
    // The record and its key are added together, under the index lock.
    SignalsHeld held;
    // The lambda both returns the number for the index entry and keeps it in recno for the
    // positioning below.
    order_->insertNew(key, [&] { return recno = writeRecord(); });
  } else {
    recno = writeRecord();
  }
  recno_ = recno;
  eof_ = false;
  bof_ = false;
  record_ = blank_;
  view_ = record_.data();
  unlisted_ = false;
  if (order_) orderSynced_ = order_->seek(key, recno);
}

// Record n is represented by the byte kLockBase + n. Numbers start at 1, so no record lock falls
// on the append byte itself. A lock already held is reported as success without asking the file
// again; false means the end of the table or a wait that ran out.
bool Table::lockRecord(double timeoutSeconds) {
  if (eof_) return false;
  if (recordLocked(recno_)) return true;
  if (!dbf_.lock(kLockBase + recno_, 1, timeoutSeconds)) return false;
  heldLocks_.insert(recno_);
  return true;
}

void Table::unlockRecord() { unlockRecord(recno_); }

void Table::unlockRecord(std::uint32_t recno) {
  // Does nothing for a record whose lock this table does not hold, so it can be called without
  // checking.
  if (heldLocks_.erase(recno)) dbf_.unlock(kLockBase + recno, 1);
}

// The table stays on its record, and the next step seeks that record in the new order. A null
// order returns to natural order.
void Table::setOrder(std::unique_ptr<Order> order) {
  order_ = std::move(order);
  orderSynced_ = false;
}

std::string Table::indexKey() const { return order_ ? order_->expression() : std::string(); }

Value Table::evaluate(std::string_view expression) {
  // Only the last expression is kept, compared by its text, so evaluating the same one for many
  // records compiles it once.
  if (!lastExpression_ || lastExpression_->text() != expression)
    lastExpression_ = Expression::compile(expression, *this);
  return lastExpression_->evaluate(*this);
}

// On success the table is left on the matching record; otherwise it ends past the last one. Only
// the walk along an index goes through goTop and skip.
bool Table::locate(const std::function<bool(Table&)>& condition) {
  if (order_) {
    ScanGuard scan(*order_);
    for (goTop(); !eof_; skip(1))
      if (condition(*this)) return true;
    return false;
  }
  return scanNatural(condition);
}

bool Table::scanNatural(const std::function<bool(Table&)>& visit) {
  // Read the file in large blocks and visit the records in place.
  const std::uint32_t count = recordCount();
  // With records of 300 bytes a block holds 1048576 / 300 = 3495 of them. At least one is read,
  // even when a record is longer than the block size.
  const std::size_t perBlock = std::max<std::size_t>(1, kScanBlock / header_.recordLength);
  std::string block;
  bof_ = false;
  orderSynced_ = false;
  for (std::uint32_t first = 1; first <= count;) {
    std::size_t n = std::min<std::size_t>(perBlock, count - first + 1);
    block.resize(n * header_.recordLength);
    std::size_t got = dbf_.readAt(header_.recordOffset(first), block.data(), block.size());
    // Counts only records that were read completely, so a file that has become shorter ends the
    // scan instead of showing stale bytes.
    n = std::min(n, got / header_.recordLength);
    if (n == 0) break;
    eof_ = false;
    for (std::size_t k = 0; k < n; ++k) {
      recno_ = first + static_cast<std::uint32_t>(k);
      // The visitor reads fields straight from the block; record_ still holds the earlier record
      // until a match is found.
      view_ = block.data() + k * header_.recordLength;
      if (visit(*this)) {
        // The block goes away when this function returns, so the matching record is copied out and
        // view_ is moved to the copy.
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

void Table::copyTo(const std::string& target, CopyOptions options) {
  // The files this session has open, by identity: a copy never replaces
  // one of them, whatever name leads to it.
  std::vector<struct stat> openFiles;
  auto addOpen = [&](int fd) {
    struct stat st{};
    if (fd >= 0 && ::fstat(fd, &st) == 0) openFiles.push_back(st);
  };
  addOpen(dbf_.fd());
  if (memo_) addOpen(memo_->file().fd());
  if (order_) addOpen(order_->fileDescriptor());
  if (openFiles.empty()) throw IoError(path() + ": cannot read the file's details");
  const struct stat self = openFiles.front();
  auto isOpenFile = [&](const std::string& p) {
    for (const auto& st : openFiles)
      if (sameFile(p, st)) return true;
    return false;
  };
  if (isOpenFile(target))
    throw StoreRefused(target + ": this is a file of the open table or index; a copy must not replace it");

  bool withMemo = false;
  for (const auto& f : header_.fields)
    if (f.type == 'M' && f.writable && memo_) withMemo = true;
  // The copy's memo is "<target>.dbt": a name that the table's own memo
  // lookup never finds, in any letter case.
  const std::string memoTarget = withMemo ? target + ".dbt" : std::string();
  if (withMemo && (isOpenFile(memoTarget) || sameNameIgnoringCase(memoTarget, withExtension(path(), ".dbt")) ||
                   sameNameIgnoringCase(memoTarget, path() + ".dbt")))
    throw StoreRefused(memoTarget + ": this name belongs to the open table's memo; a copy must not use it");

  // In index order, the whole copy holds the index lock: the record count,
  // the records' numbers from one walk over the index (each checked to
  // appear once, before anything is written) and the records agree.
  const std::shared_ptr<void> hold = order_ ? order_->readHold() : nullptr;
  std::vector<std::uint32_t> sequence;
  const std::uint32_t count = recordCount();
  // Done before the temporary files are created, so an index that does not fit the table ends the
  // copy with nothing to clean up.
  if (order_) sequence = orderSequence(count);

  const std::string folder = folderOf(target);
  // The file is made in the target's own folder so that the later rename stays within one file
  // system. mkstemp creates it with private permissions, hence the change to the table's mode
  // bits.
  auto makeTemp = [&](const char* what) {
    std::string pattern = folder + "/.kuvo2-" + what + "-XXXXXX";
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) throw IoError(target + ": cannot create a temporary file in " + folder + " (" + std::strerror(errno) + ")");
    ::fchmod(fd, self.st_mode & 07777);
    return DbFile::adopt(pattern, fd);
  };
  DbFile out = makeTemp("copy");
  TemporaryFile outGuard(out.path());
  DbFile memoOut;
  std::optional<TemporaryFile> memoGuard;
  std::string tempMemoPath;
  const std::uint32_t savedRecno = recno_;
  const bool savedEof = eof_, savedBof = bof_;
  const std::string savedRecord = record_;
  // Back where the table stood, without reading: after the copy nothing
  // may fail any more.
  auto restorePosition = [&] {
    recno_ = savedRecno;
    eof_ = savedEof;
    bof_ = savedBof;
    record_ = savedRecord;
    view_ = record_.data();
    // The copy may have moved the index cursor, so the next step must seek again.
    orderSynced_ = false;
    unlisted_ = false;
  };
  try {
    if (withMemo) {
      memoOut = makeTemp("memo");
      tempMemoPath = memoOut.path();
      memoGuard.emplace(tempMemoPath);
      MemoFile::writeEmpty(memoOut);
    }
    std::string head = header_.rawHeader;
    std::tm t = today();
    stampDate(head, t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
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
      // Source and target use the same offset because the header and the field descriptors were
      // copied unchanged.
      dbf_.copyRangeTo(out, header_.headerLength, header_.headerLength, total);
      outPos += total;
      written = count;
    } else {
      // With memos: record by record (in the index's sequence, or in
      // natural order), each memo text into the copy's own memo file.
      std::uint64_t memoPos = MemoFile::kBlockSize;
      std::string memoBuffer;
      const std::uint32_t total = order_ ? static_cast<std::uint32_t>(sequence.size()) : count;
      for (std::uint32_t i = 0; i < total; ++i) {
        recno_ = order_ ? sequence[i] : i + 1;
        eof_ = false;
        dbf_.readExact(header_.recordOffset(recno_), record_.data(), header_.recordLength, "a record");
        // rawField below reads through view_, so it must point at the record just read.
        view_ = record_.data();
        std::string rec = record_;
        for (const auto& f : header_.fields) {
          if (f.type != 'M' || !f.writable) continue;
          std::string text = decodeField(f, rawField(fieldIndexOf(f.name))).asText();
          std::string pointer(static_cast<std::size_t>(f.length), ' ');
          if (!text.empty()) {
            // The block number is taken before memoPos moves on, since the pointer names the start
            // of the text.
            std::uint64_t block = memoPos / MemoFile::kBlockSize;
            text += "\x1A\x1A";
            // Rounds up to whole blocks: if kBlockSize is 512, a text of 600 characters plus its
            // two end marks is 602 bytes and grows to 1024, so the next text starts two blocks
            // further on.
            text.resize((text.size() + MemoFile::kBlockSize - 1) / MemoFile::kBlockSize * MemoFile::kBlockSize, '\0');
            memoBuffer += text;
            memoPos += text.size();
            pointer = memoPointer(static_cast<std::uint32_t>(block));
          }
          rec.replace(static_cast<std::size_t>(f.offset), pointer.size(), pointer);
        }
        if (memoBuffer.size() >= (1u << 20)) {
          // The buffered bytes are already counted in memoPos, so the write starts that many bytes
          // before it.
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
      // The next free block, where a later append to the copy's memo continues.
      putLe32(next, static_cast<std::uint32_t>(memoPos / MemoFile::kBlockSize));
      memoOut.writeAt(0, next, 4);
    }
    if (written != count)
      throw CorruptFile(path() + ": the copy holds " + std::to_string(written) + " of " + std::to_string(count) +
                        " records; no backup was made");
    out.writeAt(outPos, "\x1A", 1);
    std::uint8_t countBytes[4];
    putLe32(countBytes, written);
    // Replaces the count that came with the copied header, which may differ from the number of
    // records written here.
    out.writeAt(4, countBytes, 4);
    // The contents are synced before the renames, so that the final names do not lead to data that
    // has not reached the disk.
    if (options.durable) {
      out.sync();
      if (withMemo) memoOut.sync();
    }
    // The memo file goes in place first, then the table. The old backup's
    // memo file is kept aside (a hard link) until the table is in place,
    // so that a failure between the two renames leaves the old backup
    // whole; with no old memo, the new one is removed again.
    std::string keptMemo;
    std::optional<TemporaryFile> keptGuard;
    if (withMemo && ::access(memoTarget.c_str(), F_OK) == 0) {
      keptMemo = folder + "/.kuvo2-oldmemo-" + std::to_string(::getpid());
      ::unlink(keptMemo.c_str());
      if (::link(memoTarget.c_str(), keptMemo.c_str()) != 0) keptMemo.clear();
      else keptGuard.emplace(keptMemo);
    }
    if (withMemo && (injectFault(FileOp::kRename) || ::rename(tempMemoPath.c_str(), memoTarget.c_str()) != 0)) {
      // Saved first, because the unlink that follows may change errno.
      const int error = errno;
      if (!keptMemo.empty()) ::unlink(keptMemo.c_str());
      throw IoError(memoTarget + ": cannot put the copy's memo file in place (" + std::strerror(error) + ")");
    }
    if (memoGuard) memoGuard->release();
    if (injectFault(FileOp::kRename) || ::rename(out.path().c_str(), target.c_str()) != 0) {
      const int error = errno;
      // Puts the old backup's memo back under its name, so that it again belongs to the old table
      // file still at the target.
      if (!keptMemo.empty()) ::rename(keptMemo.c_str(), memoTarget.c_str());
      else if (withMemo) ::unlink(memoTarget.c_str());
      throw IoError(target + ": cannot put the copy in place (" + std::strerror(error) + ")");
    }
    outGuard.release();
    if (!keptMemo.empty()) ::unlink(keptMemo.c_str());
  } catch (...) {
    ::unlink(out.path().c_str());
    if (!tempMemoPath.empty()) ::unlink(tempMemoPath.c_str());
    restorePosition();
    throw;
  }
  // Syncing the folder makes the renames themselves durable. A failure here is ignored, as both
  // files are already in place.
  if (options.durable) {
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  }
  restorePosition();
}

std::vector<std::uint32_t> Table::orderSequence(std::uint32_t count) {
  std::vector<std::uint32_t> sequence;
  sequence.reserve(count);
  // One element more than there are records, so that record numbers index it directly and slot 0
  // stays unused.
  std::vector<bool> listed(static_cast<std::size_t>(count) + 1, false);
  order_->forEachRecno([&](std::uint32_t recno) {
    if (recno == 0 || recno > count || listed[recno])
      throw CorruptFile(path() + ": the index does not list each record once; rebuild the index");
    listed[recno] = true;
    sequence.push_back(recno);
  });
  // With 4 records and a unique index that lists 3 and 1, the sequence becomes 3, 1, 2, 4.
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

std::uint32_t Table::gatherInOrder(DbFile& out, const std::vector<std::uint32_t>& sequence) {
  // The records gathered in the index's sequence into a small buffer that
  // is written out whenever it fills.
  const auto count = static_cast<std::uint32_t>(sequence.size());

  // The records are read through a read-only mapping of the record area:
  // its pages are the page cache's own, so a random order costs no system
  // call per record and no copy of the table in this process's memory.
  const std::size_t recLen = header_.recordLength;
  // A mapping has to start on a page boundary: a header of 5000 bytes gives areaStart 4096, and
  // base then skips the remaining 904 bytes to reach the first record.
  const std::uint64_t areaStart = header_.headerLength / 4096 * 4096;
  const std::uint64_t areaEnd = header_.recordOffset(count) + recLen;
  void* mapped = count == 0 ? MAP_FAILED
                            : ::mmap(nullptr, areaEnd - areaStart, PROT_READ, MAP_SHARED, dbf_.fd(),
                                     static_cast<off_t>(areaStart));
  // A null base, from a failed mapping or an empty sequence, selects the slower path with one read
  // per record.
  const char* base = mapped == MAP_FAILED ? nullptr : static_cast<const char*>(mapped) + (header_.headerLength - areaStart);
  // Releases the mapping on every way out, including the exceptions thrown in the loop below.
  struct Unmap {
    void* at;
    std::size_t length;
    ~Unmap() {
      if (at != MAP_FAILED) ::munmap(at, length);
    }
  } unmap{mapped, static_cast<std::size_t>(areaEnd - areaStart)};

  const std::size_t perBuffer = std::max<std::size_t>(1, (1u << 20) / recLen);
  std::string buffer(perBuffer * recLen, ' ');
  std::uint64_t outPos = header_.headerLength;
  for (std::size_t i = 0; i < sequence.size();) {
    // The last round takes what is left, which may be less than a full buffer.
    const std::size_t n = std::min(perBuffer, sequence.size() - i);
    if (base) {
      if (!gatherRecords(buffer.data(), base, recLen, sequence.data() + i, n, sequence.size() - i - n))
        throw IoError(path() + ": the table shrank while it was being copied");
    } else {
      for (std::size_t k = 0; k < n; ++k)
        dbf_.readExact(header_.recordOffset(sequence[i + k]), buffer.data() + k * recLen, recLen, "a record");
    }
    out.writeAt(outPos, buffer.data(), n * recLen);
    outPos += n * recLen;
    i += n;
  }
  return count;
}

void Table::stampHeaderDate() {
  std::tm t = today();
  std::string head = header_.rawHeader;
  stampDate(head, t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  // Writes only the three date bytes, because the count in the held header may be older than the
  // one in the file.
  dbf_.writeAt(1, head.data() + 1, 3);
}

// Gives a fingerprint of the table, its memo and its index without reading their contents, to be
// compared with an earlier mark. A file whose details cannot be read adds nothing, and setting or
// removing an order changes which files take part.
std::uint64_t Table::changeMark() const {
  std::uint64_t mark = 1469598103934665603ull;  // FNV-1a over the files' sizes and times
  auto mix = [&](std::uint64_t v) {
    // Feeds the value in one byte at a time, lowest byte first.
    for (int i = 0; i < 8; ++i) {
      mark ^= (v >> (8 * i)) & 0xFF;
      mark *= 1099511628211ull;
    }
  };
  auto add = [&](int fd) {
    struct stat st{};
    if (fd < 0 || ::fstat(fd, &st) != 0) return;
    mix(static_cast<std::uint64_t>(st.st_size));
    mix(static_cast<std::uint64_t>(st.st_mtim.tv_sec));
    mix(static_cast<std::uint64_t>(st.st_mtim.tv_nsec));
    mix(static_cast<std::uint64_t>(st.st_ino));
  };
  add(dbf_.fd());
  if (memo_) add(memo_->file().fd());
  if (order_) add(order_->fileDescriptor());
  return mark;
}

void Table::close() {
  // Makes a second call harmless; the destructor calls close() again after an explicit one.
  if (!dbf_.isOpen()) return;
  if (modified_ && !dbf_.readOnly()) {
    // Cleared before the stamp is written, so that if the write throws, the destructor's call
    // skips it and goes on to release the files.
    modified_ = false;
    stampHeaderDate();
  }
  order_.reset();
  memo_.reset();
  heldLocks_.clear();
  dbf_.close();  // also drops every lock this table held
}

}  // namespace kuvo::table
