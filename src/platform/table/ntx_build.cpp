#include "platform/table/ntx_build.h"

#include <algorithm>
#include <cstring>

#include <optional>
#include <vector>

#include "platform/table/errors.h"
#include "platform/table/expression.h"
#include "platform/table/file_name.h"
#include "platform/table/file_replacement.h"
#include "platform/table/key_encoding.h"
#include "platform/table/key_sorter.h"
#include "platform/table/ntx_file.h"
#include "platform/table/ntx_lock.h"
#include "platform/table/table.h"

namespace kuvo::table {
namespace {


using ntx::Header;
using ntx::Item;
using ntx::Node;

// Writes pages one after another from offset 1024.
class PageWriter {
 public:
  PageWriter(DbFile& out, const Header& header) : out_(out), header_(header) {}
  std::uint32_t write(const Node& node) {
    Node placed = node;
    placed.offset = next_;
    buffer_ += ntx::encodeNode(placed, header_);
    next_ += ntx::kPageSize;
    if (buffer_.size() >= (1u << 20)) flush();
    return placed.offset;
  }
  void flush() {
    out_.writeAt(next_ - buffer_.size(), buffer_.data(), buffer_.size());
    buffer_.clear();
  }

 private:
  DbFile& out_;
  const Header& header_;
  std::string buffer_;
  std::uint32_t next_ = ntx::kPageSize;
};

// One level: k items and k + 1 children. Returns the offset of the page
// at the top.
std::uint32_t buildLevel(std::vector<Item> items, std::vector<std::uint32_t> children, PageWriter& writer,
                         const Header& header) {
  const std::size_t max = header.maxKeys;
  for (;;) {
    const std::size_t k = items.size();
    if (k <= max) {
      Node node;
      node.items = std::move(items);
      for (std::size_t i = 0; i < node.items.size(); ++i) node.items[i].child = children[i];
      node.extra = children[k];
      return writer.write(node);
    }
    const std::size_t pages = (k + 1 + max) / (max + 1);
    const std::size_t inPages = k - (pages - 1);
    const std::size_t base = inPages / pages, extra = inPages % pages;
    std::vector<Item> upItems;
    std::vector<std::uint32_t> upChildren;
    std::size_t at = 0;
    for (std::size_t p = 0; p < pages; ++p) {
      const std::size_t m = base + (p < extra ? 1 : 0);
      Node node;
      node.items.assign(std::make_move_iterator(items.begin() + static_cast<long>(at)),
                        std::make_move_iterator(items.begin() + static_cast<long>(at + m)));
      for (std::size_t i = 0; i < m; ++i) node.items[i].child = children[at + i];
      node.extra = children[at + m];
      upChildren.push_back(writer.write(node));
      at += m;
      if (p + 1 < pages) upItems.push_back(std::move(items[at++]));
    }
    items = std::move(upItems);
    children = std::move(upChildren);
  }
}

// The leaf level, built from items pushed in key order whose count `k` is
// known beforehand, laid out as buildLevel lays a level out: the pages
// evenly filled, one item between two pages going up a level. The levels
// above are small and built in memory.
class LeafLevel {
 public:
  LeafLevel(std::size_t k, PageWriter& writer, const Header& header) : writer_(writer), header_(header) {
    const std::size_t max = header.maxKeys;
    pages_ = k <= max ? 1 : (k + 1 + max) / (max + 1);
    const std::size_t inPages = k - (pages_ - 1);
    base_ = inPages / pages_;
    extra_ = inPages % pages_;
  }

  void push(std::string_view key, std::uint32_t recno) {
    if (node_.items.size() == base_ + (page_ < extra_ ? 1 : 0)) {
      // The page is full: this item goes up, between it and the next.
      upChildren_.push_back(writer_.write(node_));
      node_ = Node();
      upItems_.push_back({0, recno, std::string(key)});
      ++page_;
      return;
    }
    node_.items.push_back({0, recno, std::string(key)});
  }

  // Writes the last leaf and the levels above; returns the root.
  std::uint32_t finish() {
    upChildren_.push_back(writer_.write(node_));
    if (pages_ == 1) return upChildren_.front();
    return buildLevel(std::move(upItems_), std::move(upChildren_), writer_, header_);
  }

 private:
  PageWriter& writer_;
  const Header& header_;
  std::size_t pages_, base_, extra_, page_ = 0;
  Node node_;
  std::vector<Item> upItems_;
  std::vector<std::uint32_t> upChildren_;
};

}  // namespace

std::size_t createNtxIndex(Table& table, const std::string& expressionText, const std::string& indexPath, bool unique,
                           std::size_t memoryBudget) {
  Environment& env = table.environment();
  const FileInfo tableInfo = table.fileInfo();
  const std::optional<FileInfo> existing = env.infoAt(indexPath, false);
  if (existing && existing->sameFileAs(tableInfo))
    throw StoreRefused(indexPath + ": this is the table itself, not an index");
  // An index already there is replaced under its exclusive lock, taken
  // before the keys are read: programs that keep it up to date change keys
  // only under that lock, so none is lost between the reading and the
  // renaming, and they open the new file when they next take the lock.
  DbFile old;
  if (env.infoAt(indexPath)) {
    old = DbFile(env, indexPath, DbFile::Mode::kReadWrite);
    if (!ntx::lockIndex(old, true, ntx::kIndexLockWait))
      throw LockedError(indexPath + ": another program keeps the index locked; try again");
  }

  Expression expression = Expression::compile(expressionText, table);
  if (expressionText.size() > 255) throw StoreRefused(indexPath + ": the key expression is longer than 255 characters");

  // The key's kind and width, from the first record (or a blank one).
  table.goTo(1);
  Value sample = expression.evaluate(table);
  Header h;
  switch (sample.type()) {
    case Value::Type::kText:
    case Value::Type::kMemo: h.keyLength = static_cast<std::uint16_t>(std::min<std::size_t>(sample.asText().size(), 1000)); break;
    case Value::Type::kDate: h.keyLength = 8; break;
    case Value::Type::kLogical: h.keyLength = 1; break;
    case Value::Type::kNumber: {
      int field = expression.singleField();
      if (field != 0) {
        h.keyLength = static_cast<std::uint16_t>(table.fieldDesc(field).length);
        h.keyDecimals = static_cast<std::uint16_t>(table.fieldDesc(field).decimals);
      } else {
        h.keyLength = 10;
      }
      break;
    }
    case Value::Type::kNil: throw ExpressionError("the key expression gives no value");
  }
  if (h.keyLength < 1 || h.keyLength > 256)
    throw StoreRefused(indexPath + ": a key of " + std::to_string(h.keyLength) + " bytes is outside 1 to 256");
  h.itemSize = static_cast<std::uint16_t>(h.keyLength + 8);
  ntx::keysPerPage(h.keyLength, h.maxKeys, h.halfKeys);
  h.expression = expressionText;
  h.unique = unique;

  // Every record's key, in record order, sorted within the memory budget.
  KeySorter sorter(env, folderOf(indexPath), h.keyLength, memoryBudget);
  table.scanNatural([&](Table& t) {
    sorter.add(encodeKey(expression.evaluate(t), h.keyLength, h.keyDecimals), t.recno());
    return false;
  });
  std::size_t count = sorter.size();
  if (unique) {
    count = 0;
    sorter.forEachSorted(true, [&](std::string_view, std::uint32_t) { ++count; });
  }

  FileReplacement replacement(env, indexPath, "index", newFileMode(tableInfo));
  DbFile& out = replacement.file();
  PageWriter writer(out, h);
  LeafLevel leaves(count, writer, h);
  sorter.forEachSorted(unique, [&](std::string_view key, std::uint32_t recno) { leaves.push(key, recno); });
  h.root = leaves.finish();
  writer.flush();
  std::string head = ntx::encodeHeader(h);
  out.writeAt(0, head.data(), head.size());
  replacement.finish(true);
  replacement.putInPlace("the new index");
  syncFolderOf(env, indexPath);
  return count;
}

}  // namespace kuvo::table
