// A hold on a data source (for a table in index order: the index's shared
// lock). While it lives, no program that keeps the source up to date
// changes it, so everything read under it is one consistent state. It is
// never kept while the terminal is written to or a key is awaited: readers
// take what they show into memory, let go, then draw.
//
// Movable, not copyable. An empty hold holds nothing; release() lets go
// before the end of the scope.
#pragma once

#include <memory>

namespace kuvo::table {

class ReadHold {
 public:
  // What a source keeps while it is held; letting go is its destructor.
  class Holder {
   public:
    virtual ~Holder() = default;
  };

  ReadHold() = default;
  explicit ReadHold(std::unique_ptr<Holder> holder) : holder_(std::move(holder)) {}
  ReadHold(ReadHold&&) noexcept = default;
  ReadHold& operator=(ReadHold&&) noexcept = default;
  ReadHold(const ReadHold&) = delete;
  ReadHold& operator=(const ReadHold&) = delete;

  bool holding() const { return holder_ != nullptr; }
  void release() { holder_.reset(); }

 private:
  std::unique_ptr<Holder> holder_;
};

}  // namespace kuvo::table
