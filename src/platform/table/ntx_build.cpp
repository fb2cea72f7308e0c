#include "platform/table/ntx_build.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <optional>
#include <vector>

#include "platform/table/errors.h"
#include "platform/table/expression.h"
#include "platform/table/file_replacement.h"
#include "platform/table/key_encoding.h"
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

}  // namespace

std::size_t createNtxIndex(Table& table, const std::string& expressionText, const std::string& indexPath, bool unique) {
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

  // Every record's key, in record order.
  const std::size_t keyLength = h.keyLength;
  std::string keys;
  std::vector<std::uint32_t> recnos;
  table.scanNatural([&](Table& t) {
    keys += encodeKey(expression.evaluate(t), h.keyLength, h.keyDecimals);
    recnos.push_back(t.recno());
    return false;
  });
  std::vector<std::uint32_t> order(recnos.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return std::memcmp(keys.data() + a * keyLength, keys.data() + b * keyLength, keyLength) < 0;
  });
  std::vector<Item> items;
  items.reserve(order.size());
  for (std::uint32_t i : order) {
    std::string key = keys.substr(i * keyLength, keyLength);
    if (unique && !items.empty() && items.back().key == key) continue;
    items.push_back({0, recnos[i], std::move(key)});
  }
  keys.clear();
  keys.shrink_to_fit();
  const std::size_t count = items.size();

  FileReplacement replacement(env, indexPath, "index", newFileMode(tableInfo));
  DbFile& out = replacement.file();
  PageWriter writer(out, h);
  std::vector<std::uint32_t> children(items.size() + 1, 0);
  h.root = buildLevel(std::move(items), std::move(children), writer, h);
  writer.flush();
  std::string head = ntx::encodeHeader(h);
  out.writeAt(0, head.data(), head.size());
  replacement.finish(true);
  replacement.putInPlace("the new index");
  syncFolderOf(env, indexPath);
  return count;
}

}  // namespace kuvo::table
