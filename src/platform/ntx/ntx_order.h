// A table's controlling order from an .ntx index: the key expression is
// evaluated on the table's records, and the index file does the rest.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/expr/expression.h"
#include "platform/ntx/ntx_file.h"
#include "platform/index/order.h"

namespace kuvo::table {

class NtxOrder final : public Order {
 public:
  NtxOrder(std::unique_ptr<ntx::NtxFile> file, Expression expression, Table& table);

  const std::string& expression() const override { return expression_.text(); }
  std::string path() const override { return file_->path(); }
  std::string keyOf(Table& table) override;
  std::uint32_t top() override;
  std::uint32_t bottom() override;
  std::uint32_t next() override;
  std::uint32_t prev() override;
  bool seek(std::string_view key, std::uint32_t recno) override;
  std::uint32_t seekNear(std::string_view key) override { return file_->seekLowerBound(key) ? current() : 0; }
  bool changedElsewhere() override { return file_->changedOnDisk(); }
  bool unique() const override { return file_->unique(); }
  void setScanning(bool scanning) override { file_->setScanning(scanning); }
  void forEachRecno(const std::function<void(std::uint32_t)>& visit) override { file_->forEachRecno(visit); }
  bool updatable() const override { return file_->writable() && file_->header().forCondition.empty(); }

  void beginChange() override { file_->beginChange(); }
  void noteIntent(bool append, std::uint32_t recno, std::string_view oldKey) override {
    file_->noteIntent(append, recno, oldKey);
  }
  bool hasEntry(std::string_view key, std::uint32_t recno) override { return file_->hasEntry(key, recno); }
  std::uint32_t holderOf(std::string_view key) override { return file_->holderOf(key); }
  void insertEntry(std::string_view key, std::uint32_t recno) override { file_->insertEntry(key, recno); }
  void removeEntry(std::string_view key, std::uint32_t recno) override { file_->removeEntry(key, recno); }
  void writeChange() override { file_->writeChange(); }
  void switchChange() override { file_->switchChange(); }
  void unswitchChange() override { file_->unswitchChange(); }
  void abandonChange() override { file_->abandonChange(); }
  void endChange() override { file_->endChange(); }

  std::optional<FileInfo> fileInfo() const override { return file_->fileInfo(); }
  KeySearch keySearchFor(int field) const override;
  std::string keyOfValue(const Value& value) const override;
  std::string currentKey() override { return file_->currentKey(); }
  std::uint32_t firstRecnoWhere(const std::function<bool(std::uint32_t)>& found) override {
    return file_->firstRecnoWhere(found);
  }
  ReadHold readHold(double timeoutSeconds) override;
  ntx::NtxFile& file() { return *file_; }

 private:
  // The current entry's record number, checked against the table.
  std::uint32_t current();

  std::unique_ptr<ntx::NtxFile> file_;
  Expression expression_;
  Table& table_;
  std::uint32_t knownCount_ = 0;
};

// Opens the index `name` (".ntx" added when it has no extension; matched
// case-insensitively) over `table`. An empty name opens nothing and
// returns null. A change a stopped program left half done is finished
// first (the order's notes say so; the table's position may then move).
// Throws FileNotFound, NotATable, CorruptFile, and ExpressionError naming
// the unknown part of the key expression.
std::unique_ptr<NtxOrder> openNtxIndex(Table& table, const std::string& name);

// Refuses an index that cannot be this table's: one whose first or last
// entry names a record the table lacks, or holds a key other than the one
// that record gives. Damaged pages surface here as CorruptFile too. Reads
// under the index's shared lock; while another program keeps the index
// locked beyond `waitSeconds`, it looks no further (nothing can be told).
// Moves the table's position. Throws CorruptFile naming the index.
void checkIndexBelongs(Table& table, NtxOrder& order, double waitSeconds = 5.0);

// Opens the indexes a program names for `table`: `orderName` (none when
// empty) as its controlling order, each of `keptNames` kept current beside
// it. Each is checked with checkIndexBelongs; an index named twice (by any
// name) is kept once. Moves the table's position. Throws as openNtxIndex
// and checkIndexBelongs do.
void openTableIndexes(Table& table, const std::string& orderName, const std::vector<std::string>& keptNames);

// Evaluates `expression` on the table's current record as an index key.
std::string evaluateKey(const Expression& expression, Table& table, const ntx::Header& header);

}  // namespace kuvo::table
