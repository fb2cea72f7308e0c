// The verifier, in memory bounded whatever the size of the table: the tree
// is walked once, its pages marked in a bitmap; its entries go to a sorter
// by record (runs on temporary files past its budget) and, for a unique
// index, to a spool in key order; the table's keys are computed once into
// a spool in record order. Each invariant is then a merge of two such
// streams.
#include "platform/ntx/ntx_check.h"

#include <cstring>
#include <optional>
#include <string_view>

#include "platform/dbf/table.h"
#include "platform/expr/expression.h"
#include "platform/files/errors.h"
#include "platform/files/file_name.h"
#include "platform/files/le.h"
#include "platform/files/spool_file.h"
#include "platform/ntx/key_encoding.h"
#include "platform/ntx/key_sorter.h"
#include "platform/ntx/ntx_file.h"
#include "platform/ntx/ntx_order.h"
#include "platform/ntx/ntx_recovery.h"

namespace kuvo::table {
namespace {

constexpr std::size_t kMaxProblems = 50;
// Each sorter's share of the memory the check may use.
constexpr std::size_t kSorterBudget = 24u << 20;

std::string bigEndian(std::uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
}
std::uint32_t fromBigEndian(std::string_view s) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[3]));
}

struct Problems {
  CheckReport& report;
  void add(const std::string& text) {
    if (report.problems.size() < kMaxProblems) report.problems.push_back(text);
  }
  bool full() const { return report.problems.size() >= kMaxProblems; }
};

// Invariants 2 to 7 and 10 while walking the tree; every entry handed on.
struct Walk {
  ntx::NtxFile& file;
  Problems& problems;
  std::vector<bool>& reached;  // by page number
  std::uint32_t count;         // records in the table
  const std::function<void(std::string_view key, std::uint32_t recno)>& entry;
  int leafDepth = -1;
  std::string lastKey;
  bool haveLast = false;
  std::size_t keys = 0;

  void onEntry(std::string_view key, std::uint32_t recno) {
    ++keys;
    if (haveLast) {
      const int c = std::memcmp(lastKey.data(), key.data(), key.size());
      if (c > 0) problems.add("6: key of record " + std::to_string(recno) + " is out of order");
      if (c == 0 && file.header().unique) problems.add("10: the unique index holds a key twice");
    }
    lastKey.assign(key);
    haveLast = true;
    if (recno == 0 || recno > count) {
      problems.add("7: an entry points at record " + std::to_string(recno) + " of " + std::to_string(count));
      return;
    }
    entry(key, recno);
  }

  void visit(std::uint32_t offset, int depth, bool isRoot) {
    if (problems.full()) return;
    if (depth > ntx::kMaxDepth) {
      problems.add("3: the tree is deeper than " + std::to_string(ntx::kMaxDepth) + " levels");
      return;
    }
    const std::size_t number = offset / ntx::kPageSize;
    if (offset % ntx::kPageSize == 0 && number < reached.size()) {
      if (reached[number]) {
        problems.add("3: page " + std::to_string(offset) + " is reached twice");
        return;
      }
      reached[number] = true;
    }
    std::shared_ptr<const ntx::Page> held;
    try {
      held = file.page(offset);  // stays valid while the children are visited
    } catch (const TableError& e) {
      problems.add(std::string("2: ") + e.what());
      return;
    }
    const ntx::Page& page = *held;
    const int keyLength = file.header().keyLength;
    if (!isRoot && page.n < file.header().halfKeys)
      problems.add("5: page " + std::to_string(offset) + " holds " + std::to_string(page.n) + " keys, fewer than half");
    if (isRoot && page.n == 0 && !page.leaf) problems.add("5: the root page is empty but has a child");
    if (page.leaf) {
      if (leafDepth < 0) leafDepth = depth;
      else if (leafDepth != depth)
        problems.add("4: leaves at depths " + std::to_string(leafDepth) + " and " + std::to_string(depth));
      for (int i = 0; i < page.n; ++i) onEntry(page.key(i, keyLength), page.recno(i));
      return;
    }
    for (int i = 0; i <= page.n; ++i) {
      visit(page.child(i), depth + 1, false);
      if (i < page.n) onEntry(page.key(i, keyLength), page.recno(i));
    }
  }
};

// Invariants 12 and 13: every page of the file is in the tree or on the
// free chain, and no free page is in the tree.
void checkPages(ntx::NtxFile& file, const std::vector<bool>& reached, Problems& problems) {
  std::vector<bool> free(reached.size(), false);
  for (std::uint32_t page : file.freeChain()) {
    const std::size_t number = page / ntx::kPageSize;
    if (number >= free.size()) continue;
    if (reached[number]) problems.add("13: the free page " + std::to_string(page) + " is still part of the tree");
    free[number] = true;
  }
  std::size_t leaked = 0, first = 0;
  for (std::size_t number = 1; number < reached.size(); ++number) {
    if (reached[number] || free[number]) continue;
    if (leaked++ == 0) first = number;
  }
  if (leaked > 0)
    problems.add("12: " + std::to_string(leaked) + " pages are neither in the tree nor on the free chain (the first at " +
                 std::to_string(first * ntx::kPageSize) + "); a rebuild reclaims them");
}

}  // namespace

CheckReport checkNtxIndex(Table& table, const std::string& indexPath, double lockWaitSeconds) {
  CheckReport report;
  Problems problems{report};
  std::unique_ptr<ntx::NtxFile> file;
  try {
    file = ntx::NtxFile::open(indexPath, table.environment());
  } catch (const TableError& e) {
    report.problems.push_back(std::string("1: ") + e.what());
    return report;
  }
  std::optional<Expression> expression;
  try {
    expression = Expression::compile(file->header().expression, table);
  } catch (const ExpressionError& e) {
    report.problems.push_back(std::string("9: ") + e.what());
    return report;
  }
  // 14: a key on an I, Y, B or T field has the shape that orders its
  // values (an older build of this program gave I keys 4 positions, Y keys
  // no decimals: keys that are equal, or cut, where the values differ).
  if (const std::optional<KeyShape> shape = requiredKeyShape(*expression, table)) {
    const ntx::Header& h = file->header();
    if (h.keyLength != shape->length || h.keyDecimals != shape->decimals) {
      report.problems.push_back("14: the key is " + std::to_string(h.keyLength) + " positions with " +
                                std::to_string(h.keyDecimals) + " decimals, but the values of field " +
                                table.fieldDesc(expression->singleField()).name + " need " +
                                std::to_string(shape->length) + " with " + std::to_string(shape->decimals) +
                                " to sort by value; a rebuild makes it so");
      return report;
    }
  }
  // A change a stopped program left half done is finished first, and said.
  try {
    if (auto note = finishInterruptedChange(table, *file, *expression)) report.notes.push_back(*note);
  } catch (const TableError& e) {
    report.problems.push_back(std::string("1: ") + e.what());
    return report;
  }
  std::optional<ntx::NtxFile::ReadLock> hold;
  try {
    hold.emplace(*file, lockWaitSeconds);
    file->refresh();  // the header as it is under the lock, not as it was at the opening
  } catch (const LockedError&) {
    report.busy = true;
    return report;
  } catch (const TableError& e) {
    report.problems.push_back(std::string("1: ") + e.what());
    return report;
  }

  Environment& env = table.environment();
  const std::string folder = folderOf(indexPath);
  const ntx::Header& h = file->header();
  const std::size_t keyLength = h.keyLength;
  try {
    const std::uint32_t count = table.recordCount();
    const std::uint64_t fileSize = file->fileInfo() ? file->fileInfo()->size : 0;
    std::vector<bool> reached(static_cast<std::size_t>(fileSize / ntx::kPageSize), false);

    // The walk: the tree's own invariants; each entry to the sorter by
    // record, and for a unique index to a spool in key order.
    std::optional<KeySorter> byRecord(std::in_place, env, folder, 4 + keyLength, kSorterBudget);
    std::optional<SpoolFile> inKeyOrder;
    if (h.unique) inKeyOrder.emplace(env, folder, indexPath + " (entries)");
    std::uint32_t sequence = 0;
    const std::function<void(std::string_view, std::uint32_t)> onEntry = [&](std::string_view key, std::uint32_t recno) {
      std::string sortKey = bigEndian(recno);
      sortKey.append(key);
      byRecord->add(sortKey, ++sequence);
      if (inKeyOrder) {
        std::string entry(key);
        entry += bigEndian(recno);
        inKeyOrder->append(entry);
      }
    };
    Walk walk{*file, problems, reached, count, onEntry};
    walk.visit(h.root, 1, true);
    report.depth = walk.leafDepth;
    report.keys = walk.keys;
    if (!report.ok()) return report;

    // The table's keys, in record order.
    SpoolFile tableKeys(env, folder, table.path() + " (keys)");
    table.scanNatural([&](Table& t) {
      tableKeys.append(evaluateKey(*expression, t, h));
      return false;
    });
    tableKeys.rewind();

    // 8 and 9: the entries by record beside the table's keys.
    std::uint32_t previous = 0;
    std::uint32_t atRecord = 0;  // the table key read last belongs to this record
    std::string tableKey;
    auto keyOfRecord = [&](std::uint32_t recno) {
      while (atRecord < recno && tableKeys.read(keyLength, tableKey)) ++atRecord;
      return std::string_view(tableKey);
    };
    auto missing = [&](std::uint32_t from, std::uint32_t to) {
      if (h.unique) return;  // a unique index lists only the first record of a key
      for (std::uint32_t r = from; r < to && !problems.full(); ++r)
        problems.add("8: record " + std::to_string(r) + " is missing from the index");
    };
    byRecord->forEachSorted(false, [&](std::string_view sortKey, std::uint32_t) {
      const std::uint32_t recno = fromBigEndian(sortKey);
      if (recno == previous) {
        problems.add("8: record " + std::to_string(recno) + " appears twice");
        return;
      }
      missing(previous + 1, recno);
      previous = recno;
      if (keyOfRecord(recno) != sortKey.substr(4))
        problems.add("9: the key of record " + std::to_string(recno) + " does not match the record");
    });
    missing(previous + 1, count + 1);
    byRecord.reset();  // its memory for the next sorter

    // 11: a unique index lists the lowest record of each distinct key.
    if (h.unique && report.problems.empty()) {
      KeySorter byKey(env, folder, keyLength, kSorterBudget);
      tableKeys.rewind();
      for (std::uint32_t r = 1; r <= count && tableKeys.read(keyLength, tableKey); ++r) byKey.add(tableKey, r);
      inKeyOrder->rewind();
      std::string entry;
      bool more = inKeyOrder->read(keyLength + 4, entry);
      byKey.forEachSorted(true, [&](std::string_view key, std::uint32_t lowest) {
        while (more && std::string_view(entry).substr(0, keyLength) < key) more = inKeyOrder->read(keyLength + 4, entry);
        if (more && std::string_view(entry).substr(0, keyLength) == key) {
          const std::uint32_t listed = fromBigEndian(std::string_view(entry).substr(keyLength));
          if (listed != lowest)
            problems.add("11: the unique index lists record " + std::to_string(listed) + " for a key record " +
                         std::to_string(lowest) + " holds first");
          more = inKeyOrder->read(keyLength + 4, entry);
          return;
        }
        problems.add("11: record " + std::to_string(lowest) +
                     " is the first to hold its key but the unique index does not list it");
      });
    }

    // 12 and 13: the pages the tree leaves.
    checkPages(*file, reached, problems);
  } catch (const TableError& e) {
    problems.add(std::string("9: ") + e.what());
  }
  return report;
}

}  // namespace kuvo::table
