#include "platform/ntx/ntx_build.h"

#include <algorithm>
#include <cstring>

#include <optional>
#include <vector>

#include "platform/files/errors.h"
#include "platform/expr/expression.h"
#include "platform/files/file_name.h"
#include "platform/files/file_replacement.h"
#include "platform/ntx/key_encoding.h"
#include "platform/ntx/key_sorter.h"
#include "platform/ntx/ntx_file.h"
#include "platform/ntx/ntx_lock.h"
#include "platform/dbf/table.h"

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

// The tree built bottom-up while the sorted items stream in, every level
// at once: a level's layout follows from its item count alone (the pages
// evenly filled, every page but the root at least half full), and the
// count of each level follows from the one below (one item goes up between
// two pages). A full page is written at once; its level keeps one page
// open, so the memory is a page a level whatever the number of keys.
class TreeBuilder {
 public:
  TreeBuilder(std::size_t k, PageWriter& writer, const Header& header) : writer_(writer) {
    const std::size_t max = header.maxKeys;
    do {
      Level level;
      level.pages = k <= max ? 1 : (k + 1 + max) / (max + 1);
      const std::size_t inPages = k - (level.pages - 1);
      level.base = inPages / level.pages;
      level.extra = inPages % level.pages;
      levels_.push_back(std::move(level));
      k = levels_.back().pages - 1;
    } while (levels_.back().pages > 1);
  }

  // The next item in key order.
  void push(std::string_view key, std::uint32_t recno) { receive(0, 0, Item{0, recno, std::string(key)}); }

  // Writes the open pages, lowest first; returns the root.
  std::uint32_t finish() {
    std::uint32_t below = 0;
    for (Level& level : levels_) {
      level.node.extra = below;
      below = writer_.write(level.node);
    }
    return below;
  }

 private:
  struct Level {
    std::size_t pages = 1, base = 0, extra = 0, page = 0;
    Node node;
  };

  // An item arriving at `depth`, with the page completed just below it.
  void receive(std::size_t depth, std::uint32_t childBelow, Item item) {
    Level& level = levels_[depth];
    if (level.node.items.size() == level.base + (level.page < level.extra ? 1 : 0)) {
      // The page is full: the item goes up, between this page and the next.
      level.node.extra = childBelow;
      const std::uint32_t written = writer_.write(level.node);
      level.node = Node();
      ++level.page;
      receive(depth + 1, written, std::move(item));
      return;
    }
    item.child = childBelow;
    level.node.items.push_back(std::move(item));
  }

  PageWriter& writer_;
  std::vector<Level> levels_;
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
  const KeyShape shape = keyShapeOf(expression, table, sample);
  h.keyLength = static_cast<std::uint16_t>(shape.length);
  h.keyDecimals = static_cast<std::uint16_t>(shape.decimals);
  if (h.keyLength < 1 || h.keyLength > 256)
    throw StoreRefused(indexPath + ": a key of " + std::to_string(h.keyLength) + " bytes is outside 1 to 256");
  h.itemSize = static_cast<std::uint16_t>(h.keyLength + 8);
  ntx::keysPerPage(h.keyLength, h.maxKeys, h.halfKeys);
  h.expression = expressionText;
  h.unique = unique;

  // Every record's key, in record order, sorted within the memory budget.
  KeySorter sorter(env, folderOf(indexPath), h.keyLength, memoryBudget);
  const WideNumbers wide = wideNumbersOf(expression, table);
  table.scanNatural([&](Table& t) {
    sorter.add(encodeKey(expression.evaluate(t), h.keyLength, h.keyDecimals, wide), t.recno());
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
  TreeBuilder tree(count, writer, h);
  sorter.forEachSorted(unique, [&](std::string_view key, std::uint32_t recno) { tree.push(key, recno); });
  h.root = tree.finish();
  writer.flush();
  std::string head = ntx::encodeHeader(h);
  out.writeAt(0, head.data(), head.size());
  replacement.finish(true);
  replacement.putInPlace("the new index");
  syncFolderOf(env, indexPath);
  return count;
}

}  // namespace kuvo::table
