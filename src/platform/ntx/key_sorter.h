// Sorting an index's keys within a fixed memory budget: (key, record)
// entries are gathered in record order; whenever the budget is full they
// are sorted and written to a temporary file beside the index (a run), and
// the runs are merged at the end. A table of any size is indexed in the
// same memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/db_file.h"

namespace kuvo::table {

class KeySorter {
 public:
  static constexpr std::size_t kDefaultBudget = 64u << 20;

  // Runs go to temporary files in `folder`; `budget` bounds the memory of
  // the gathered entries (and of the merge's buffers).
  KeySorter(Environment& env, std::string folder, std::size_t keyLength, std::size_t budget = kDefaultBudget);
  ~KeySorter();
  KeySorter(const KeySorter&) = delete;
  KeySorter& operator=(const KeySorter&) = delete;

  // Adds a record's key; records come in increasing order.
  void add(std::string_view key, std::uint32_t recno);
  // Every entry in key order, equal keys in record order; with `unique`,
  // only the first of each key. May be called more than once.
  void forEachSorted(bool unique, const std::function<void(std::string_view key, std::uint32_t recno)>& visit);
  std::size_t size() const { return total_; }
  std::size_t runs() const { return runs_.size(); }

 private:
  struct Run {
    DbFile file;
    std::size_t entries;
  };
  struct SortSlot {
    std::uint64_t prefix;     // the key's first bytes, big end first
    std::uint32_t position;   // of the entry among those gathered
  };
  std::size_t entrySize() const { return keyLength_ + 4; }
  // The gathered entries' positions, in key order.
  std::vector<SortSlot> sortedGathered() const;
  void writeRun();
  void mergeRuns(bool unique, const std::function<void(std::string_view, std::uint32_t)>& visit);

  Environment& env_;
  std::string folder_;
  std::size_t keyLength_;
  std::size_t budget_;
  std::string gathered_;  // packed entries: key bytes, then the record number (LE)
  std::vector<Run> runs_;
  std::size_t total_ = 0;
};

}  // namespace kuvo::table
