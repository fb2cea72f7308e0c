/*
 * Puts an .ntx index file behind the table's order interface: cursor moves, searches and updates
 * go to the file, while keys are computed here from a compiled expression. Keys of records and
 * keys of search values pass through encodeKey with the length and decimals of the same file
 * header, so that they compare alike. Record numbers that come back from cursor moves are checked
 * by current() before the table sees them.
 */
#include "platform/table/ntx_order.h"

#include "platform/table/errors.h"
#include "platform/table/file_name.h"
#include "platform/table/key_encoding.h"
#include "platform/table/table.h"

namespace kuvo::table {

std::string evaluateKey(const Expression& expression, Table& table, const ntx::Header& header) {
  return encodeKey(expression.evaluate(table), header.keyLength, header.keyDecimals);
}

std::unique_ptr<NtxOrder> openNtxIndex(Table& table, const std::string& name) {
  if (name.empty()) return nullptr;
  std::string path = resolveExisting(table.environment(), withDefaultExtension(name, ".ntx"));
  auto file = ntx::NtxFile::open(path, table.environment());
  // Compiled inside a lambda so that an ExpressionError can be thrown again with the file's path
  // in front.
  Expression expression = [&] {
    try {
      return Expression::compile(file->header().expression, table);
    } catch (const ExpressionError& e) {
      throw ExpressionError(path + ": the index key cannot be evaluated: " + e.what());
    }
  }();
  return std::make_unique<NtxOrder>(std::move(file), std::move(expression), table);
}

NtxOrder::NtxOrder(std::unique_ptr<ntx::NtxFile> file, Expression expression, Table& table)
    : file_(std::move(file)), expression_(std::move(expression)), table_(table) {}

std::string NtxOrder::keyOf(Table& table) { return evaluateKey(expression_, table, file_->header()); }

std::uint32_t NtxOrder::current() {
  std::uint32_t recno = file_->currentRecno();
  // The count is read again only when a number lies outside the known range: with knownCount_ 100,
  // entry 101 is accepted if the table has grown since. 0 is refused because the moves return it
  // for "no entry".
  if (recno == 0 || recno > knownCount_) {
    knownCount_ = table_.recordCount();
    if (recno == 0 || recno > knownCount_)
      throw CorruptFile(file_->path() + ": the index points at record " + std::to_string(recno) +
                        ", which the table does not have; rebuild the index");
  }
  return recno;
}

std::uint32_t NtxOrder::top() { return file_->top() ? current() : 0; }
std::uint32_t NtxOrder::bottom() { return file_->bottom() ? current() : 0; }
std::uint32_t NtxOrder::next() { return file_->next() ? current() : 0; }
std::uint32_t NtxOrder::prev() { return file_->prev() ? current() : 0; }
bool NtxOrder::seek(std::string_view key, std::uint32_t recno) { return file_->seekEntry(key, recno); }

Order::KeyFollows NtxOrder::keyFollows(int field) const {
  const ntx::Header& h = file_->header();
  if (!h.forCondition.empty() || field < 1 || field > table_.fieldCount()) return KeyFollows::kNo;
  const FieldDesc& f = table_.fieldDesc(field);
  if (!f.writable) return KeyFollows::kNo;
  // With a 20 character field and a key length of 10 this is false, and the text field ends in
  // kNo.
  const bool wholeText = f.type == 'C' && h.keyLength == f.length;
  if (expression_.singleField() == field) {
    if (wholeText) return KeyFollows::kField;
    // Numbers and dates sort by their key encoding, which the search
    // value encodes the same way.
    if (f.type == 'N' || f.type == 'F' || f.type == 'D') return KeyFollows::kField;
    return KeyFollows::kNo;
  }
  if (wholeText && expression_.upperOfField() == field) return KeyFollows::kUpperField;
  return KeyFollows::kNo;
}

std::string NtxOrder::keyOfValue(const Value& value) const {
  const ntx::Header& h = file_->header();
  return encodeKey(value, h.keyLength, h.keyDecimals);
}
void NtxOrder::insert(std::string_view key, std::uint32_t recno) { file_->insert(key, recno); }
// The caller has no record number yet; writeRecord returns it once the record is written.
void NtxOrder::insertNew(std::string_view key, const std::function<std::uint32_t()>& writeRecord) {
  file_->insertNew(key, writeRecord);
}
void NtxOrder::replace(std::string_view oldKey, std::string_view newKey, std::uint32_t recno,
                       const std::function<void()>& writeRecord) {
  file_->replace(oldKey, newKey, recno, writeRecord);
}

}  // namespace kuvo::table
