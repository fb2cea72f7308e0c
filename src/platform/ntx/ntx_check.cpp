#include "platform/ntx/ntx_check.h"

#include <cstring>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>

#include "platform/files/errors.h"
#include "platform/expr/expression.h"
#include "platform/ntx/ntx_file.h"
#include "platform/ntx/ntx_order.h"
#include "platform/dbf/table.h"

namespace kuvo::table {
namespace {

constexpr std::size_t kMaxProblems = 50;

struct Walk {
  ntx::NtxFile& file;
  CheckReport& report;
  std::set<std::uint32_t> seen;
  int leafDepth = -1;
  std::string lastKey;
  bool haveLast = false;
  std::vector<std::pair<std::string, std::uint32_t>> entries;

  void problem(const std::string& text) {
    if (report.problems.size() < kMaxProblems) report.problems.push_back(text);
  }

  void entry(std::string key, std::uint32_t recno) {
    if (haveLast && std::memcmp(lastKey.data(), key.data(), key.size()) > 0)
      problem("6: key of record " + std::to_string(recno) + " is out of order");
    lastKey = key;
    haveLast = true;
    entries.emplace_back(std::move(key), recno);
  }

  void visit(std::uint32_t offset, int depth, bool isRoot) {
    if (report.problems.size() >= kMaxProblems) return;
    if (depth > ntx::kMaxDepth) {
      problem("3: the tree is deeper than " + std::to_string(ntx::kMaxDepth) + " levels");
      return;
    }
    if (!seen.insert(offset).second) {
      problem("3: page " + std::to_string(offset) + " is reached twice");
      return;
    }
    std::shared_ptr<const ntx::Page> held;
    try {
      held = file.page(offset);  // stays valid while the children are visited
    } catch (const TableError& e) {
      problem(std::string("2: ") + e.what());
      return;
    }
    const ntx::Page& page = *held;
    const int keyLength = file.header().keyLength;
    if (!isRoot && page.n < file.header().halfKeys)
      problem("5: page " + std::to_string(offset) + " holds " + std::to_string(page.n) + " keys, fewer than half");
    if (isRoot && page.n == 0 && !page.leaf) problem("5: the root page is empty but has a child");
    if (page.leaf) {
      if (leafDepth < 0) leafDepth = depth;
      else if (leafDepth != depth) problem("4: leaves at depths " + std::to_string(leafDepth) + " and " + std::to_string(depth));
      for (int i = 0; i < page.n; ++i) entry(std::string(page.key(i, keyLength)), page.recno(i));
      return;
    }
    for (int i = 0; i <= page.n; ++i) {
      visit(page.child(i), depth + 1, false);
      if (i < page.n) entry(std::string(page.key(i, keyLength)), page.recno(i));
    }
  }
};

}  // namespace

CheckReport checkNtxIndex(Table& table, const std::string& indexPath, double lockWaitSeconds) {
  CheckReport report;
  std::unique_ptr<ntx::NtxFile> file;
  try {
    file = ntx::NtxFile::open(indexPath, table.environment());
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
  Walk walk{*file, report, {}, -1, {}, false, {}};
  walk.visit(file->header().root, 1, true);
  report.depth = walk.leafDepth;
  report.keys = walk.entries.size();
  if (!report.ok()) return report;

  const std::uint32_t count = table.recordCount();
  const ntx::Header& h = file->header();
  std::optional<Expression> expression;
  try {
    expression = Expression::compile(h.expression, table);
  } catch (const ExpressionError& e) {
    report.problems.push_back(std::string("9: ") + e.what());
    return report;
  }
  std::string expected(static_cast<std::size_t>(count) * h.keyLength, ' ');
  try {
    table.scanNatural([&](Table& t) {
      std::string key = evaluateKey(*expression, t, h);
      std::memcpy(expected.data() + static_cast<std::size_t>(t.recno() - 1) * h.keyLength, key.data(), h.keyLength);
      return false;
    });
  } catch (const TableError& e) {
    report.problems.push_back(std::string("9: ") + e.what());
    return report;
  }
  std::vector<bool> present(count + 1u, false);
  std::string previous;
  for (const auto& [key, recno] : walk.entries) {
    if (report.problems.size() >= kMaxProblems) break;
    if (recno == 0 || recno > count) {
      report.problems.push_back("7: an entry points at record " + std::to_string(recno) + " of " + std::to_string(count));
      continue;
    }
    if (present[recno]) report.problems.push_back("8: record " + std::to_string(recno) + " appears twice");
    present[recno] = true;
    if (std::memcmp(expected.data() + static_cast<std::size_t>(recno - 1) * h.keyLength, key.data(), h.keyLength) != 0)
      report.problems.push_back("9: the key of record " + std::to_string(recno) + " does not match the record");
    if (h.unique && key == previous) report.problems.push_back("10: the unique index holds a key twice");
    previous = key;
  }
  if (!h.unique) {
    for (std::uint32_t r = 1; r <= count && report.problems.size() < kMaxProblems; ++r)
      if (!present[r]) report.problems.push_back("8: record " + std::to_string(r) + " is missing from the index");
    return report;
  }
  // The lowest record of each distinct key must be the one listed.
  std::unordered_map<std::string_view, std::uint32_t> lowest;
  for (std::uint32_t r = 1; r <= count; ++r)
    lowest.emplace(std::string_view(expected).substr(static_cast<std::size_t>(r - 1) * h.keyLength, h.keyLength), r);
  for (std::uint32_t r = 1; r <= count && report.problems.size() < kMaxProblems; ++r) {
    const std::string_view key = std::string_view(expected).substr(static_cast<std::size_t>(r - 1) * h.keyLength, h.keyLength);
    if (lowest[key] != r) continue;
    if (!present[r])
      report.problems.push_back("11: record " + std::to_string(r) +
                                " is the first to hold its key but the unique index does not list it");
  }
  for (const auto& [key, recno] : walk.entries) {
    if (report.problems.size() >= kMaxProblems) break;
    if (recno == 0 || recno > count) continue;
    const auto it = lowest.find(std::string_view(expected).substr(static_cast<std::size_t>(recno - 1) * h.keyLength, h.keyLength));
    if (it != lowest.end() && it->second != recno)
      report.problems.push_back("11: the unique index lists record " + std::to_string(recno) + " for a key record " +
                                std::to_string(it->second) + " holds first");
  }
  return report;
}

}  // namespace kuvo::table
