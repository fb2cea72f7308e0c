/*
 * Opens index files over a table and walks its records in key order. openTableIndexes sends each
 * index it opens through openNtxIndex, which finishes an interrupted change, then through
 * checkIndexBelongs, and only then hands it to the table. NtxOrder leaves the tree work to its
 * file and checks the record number each move yields against the table.
 */
#include "platform/ntx/ntx_order.h"

#include "platform/files/errors.h"
#include "platform/files/file_name.h"
#include "platform/ntx/key_encoding.h"
#include "platform/ntx/ntx_recovery.h"
#include "platform/dbf/table.h"

namespace kuvo::table {

std::string evaluateKey(const Expression& expression, Table& table, const ntx::Header& header) {
  return encodeKey(expression.evaluate(table), header.keyLength, header.keyDecimals, wideNumbersOf(expression, table));
}

std::unique_ptr<NtxOrder> openNtxIndex(Table& table, const std::string& name) {
  if (name.empty()) return nullptr;
  std::string path = resolveExisting(table.environment(), withDefaultExtension(name, ".ntx"));
  auto file = ntx::NtxFile::open(path, table.environment());
  // The lambda lets the expression be built in its initialiser while a compile error is still
  // rethrown with the index's path in front.
  Expression expression = [&] {
    try {
      return Expression::compile(file->header().expression, table);
    } catch (const ExpressionError& e) {
      throw ExpressionError(path + ": the index key cannot be evaluated: " + e.what());
    }
  }();
  // A change a stopped program left half done is finished before anything
  // is read in the index's order.
  std::optional<std::string> note = finishInterruptedChange(table, *file, expression);
  auto order = std::make_unique<NtxOrder>(std::move(file), std::move(expression), table);
  if (note) order->addNote(*note);
  return order;
}

void checkIndexBelongs(Table& table, NtxOrder& order, double waitSeconds) {
  ntx::NtxFile& file = order.file();
  std::optional<ntx::NtxFile::ReadLock> lock;
  try {
    lock.emplace(file, waitSeconds);
  } catch (const LockedError&) {
    return;
  }
  const std::uint32_t count = table.recordCount();
  // Finding no entry is no fault, so an empty index passes. With 5 records, an entry for record 7
  // throws before goTo; one for record 3 passes only if that record gives the stored key.
  auto checkEntry = [&](bool found) {
    if (!found) return;
    const std::uint32_t recno = file.currentRecno();
    const std::string stored = file.currentKey();
    if (recno == 0 || recno > count)
      throw CorruptFile(file.path() + ": the index lists record " + std::to_string(recno) + " of a table of " +
                        std::to_string(count) + " records: it was built on another table, or is damaged");
    table.goTo(recno);
    if (order.keyOf(table) != stored)
      throw CorruptFile(file.path() + ": the key the index holds for record " + std::to_string(recno) +
                        " is not the one that record gives: it was built on another table, or is damaged");
  };
  checkEntry(file.top());
  checkEntry(file.bottom());
}

void openTableIndexes(Table& table, const std::string& orderName, const std::vector<std::string>& keptNames) {
  std::vector<FileInfo> opened;
  // Compares files, not names, so two spellings of one path count as the same index. An order
  // without file info is never taken for a duplicate.
  auto seen = [&](const NtxOrder& order) {
    const std::optional<FileInfo> info = order.fileInfo();
    if (!info) return false;
    for (const FileInfo& other : opened)
      if (other.sameFileAs(*info)) return true;
    opened.push_back(*info);
    return false;
  };
  if (auto order = openNtxIndex(table, orderName)) {
    checkIndexBelongs(table, *order);
    // Noted so that the same file among keptNames is skipped below; the result cannot be true yet.
    seen(*order);
    table.setOrder(std::move(order));
  }
  for (const std::string& name : keptNames) {
    auto order = openNtxIndex(table, name);
    if (seen(*order)) continue;
    checkIndexBelongs(table, *order);
    table.keepIndex(std::move(order));
  }
}

NtxOrder::NtxOrder(std::unique_ptr<ntx::NtxFile> file, Expression expression, Table& table)
    : file_(std::move(file)), expression_(std::move(expression)), table_(table) {}

std::string NtxOrder::keyOf(Table& table) { return evaluateKey(expression_, table, file_->header()); }

std::uint32_t NtxOrder::current() {
  std::uint32_t recno = file_->currentRecno();
  // The count is read again only when a number lies beyond the one known. It starts at 0: with 10
  // records, entry 3 causes the first read, 1 to 10 then pass without one, and 11 reads again, as
  // the table may have grown, before it throws.
  if (recno == 0 || recno > knownCount_) {
    knownCount_ = table_.recordCount();
    if (recno == 0 || recno > knownCount_)
      throw CorruptFile(file_->path() + ": the index points at record " + std::to_string(recno) +
                        ", which the table does not have; rebuild the index");
  }
  return recno;
}

namespace {

// The index's shared lock, as a hold of the order.
class IndexHold final : public ReadHold::Holder {
 public:
  IndexHold(ntx::NtxFile& file, double timeoutSeconds) : lock_(file, timeoutSeconds) {}

 private:
  ntx::NtxFile::ReadLock lock_;
};

}  // namespace

ReadHold NtxOrder::readHold(double timeoutSeconds) {
  return ReadHold(std::make_unique<IndexHold>(*file_, timeoutSeconds));
}

std::uint32_t NtxOrder::top() { return file_->top() ? current() : 0; }
std::uint32_t NtxOrder::bottom() { return file_->bottom() ? current() : 0; }
std::uint32_t NtxOrder::next() { return file_->next() ? current() : 0; }
std::uint32_t NtxOrder::prev() { return file_->prev() ? current() : 0; }
bool NtxOrder::seek(std::string_view key, std::uint32_t recno) { return file_->seekEntry(key, recno); }

Order::KeySearch NtxOrder::keySearchFor(int field) const {
  const ntx::Header& h = file_->header();
  // An index with a condition may leave records out, so a search through it could miss matches; it
  // offers none.
  if (!h.forCondition.empty() || field < 1 || field > table_.fieldCount()) return {};
  const FieldDesc& f = table_.fieldDesc(field);
  if (!f.writable) return {};
  // The prefix is cut to the key's length: 20 characters of the field in a key of 10 leave 10 to
  // search by.
  if (const auto prefix = expression_.textPrefix(table_); prefix && prefix->field == field)
    return {KeySearch::Kind::kTextPrefix, prefix->upper, std::min<std::size_t>(prefix->length, h.keyLength)};
  // Numbers and dates sort by their key encoding, which the searched
  // value gets too.
  if (expression_.singleField() == field && (f.type == 'N' || f.type == 'F' || f.type == 'D'))
    return {KeySearch::Kind::kValue, false, 0};
  return {};
}

std::string NtxOrder::keyOfValue(const Value& value) const {
  // Length, decimals and the wide-number choice must be those evaluateKey uses, or the value's key
  // would not compare with the stored ones.
  const ntx::Header& h = file_->header();
  return encodeKey(value, h.keyLength, h.keyDecimals, wideNumbersOf(expression_, table_));
}

}  // namespace kuvo::table
