// NtxFile's cursor: a stack of (page, position) from the root to the
// current entry, moved in key order under the index lock.
#include "platform/files/errors.h"
#include "platform/ntx/ntx_file.h"

namespace kuvo::table::ntx {

void NtxFile::pushLeftmost(std::uint32_t offset) {
  for (;;) {
    stack_.emplace_back(offset, 0);
    checkDepth();
    const auto pg = pageAt(offset);
    if (pg->leaf) return;
    offset = pg->child(0);
  }
}

void NtxFile::pushRightmost(std::uint32_t offset) {
  for (;;) {
    const auto pg = pageAt(offset);
    if (pg->leaf) {
      stack_.emplace_back(offset, static_cast<int>(pg->n) - 1);
      checkDepth();
      return;
    }
    stack_.emplace_back(offset, static_cast<int>(pg->n));
    checkDepth();
    offset = pg->child(pg->n);
  }
}

bool NtxFile::top() {
  ReadLock lock(*this);
  refresh();
  stack_.clear();
  pushLeftmost(header_.root);
  if (pageAt(stack_.back().first)->n == 0) {
    if (stack_.size() > 1) throw CorruptFile(file_.path() + ": an empty index page below the root; rebuild the index");
    stack_.clear();
    return false;
  }
  return true;
}

bool NtxFile::bottom() {
  ReadLock lock(*this);
  refresh();
  stack_.clear();
  pushRightmost(header_.root);
  if (stack_.back().second < 0) {
    if (stack_.size() > 1) throw CorruptFile(file_.path() + ": an empty index page below the root; rebuild the index");
    stack_.clear();
    return false;
  }
  return true;
}

bool NtxFile::next() {
  ReadLock lock(*this);
  refresh();
  if (stack_.empty()) return false;
  auto saved = stack_;
  auto& [offset, pos] = stack_.back();
  const auto pg = pageAt(offset);
  if (!pg->leaf) {
    // After a branch entry comes the leftmost entry of the subtree right of it.
    pos += 1;
    pushLeftmost(pg->child(pos));
    if (pageAt(stack_.back().first)->n == 0)
      throw CorruptFile(file_.path() + ": an empty index leaf; rebuild the index");
    return true;
  }
  if (pos + 1 < pg->n) {
    ++pos;
    return true;
  }
  stack_.pop_back();
  while (!stack_.empty()) {
    auto [up, upPos] = stack_.back();
    if (upPos < pageAt(up)->n) return true;  // the branch entry right of the subtree we leave
    stack_.pop_back();
  }
  stack_ = std::move(saved);
  return false;
}

bool NtxFile::prev() {
  ReadLock lock(*this);
  refresh();
  if (stack_.empty()) return false;
  auto saved = stack_;
  auto& [offset, pos] = stack_.back();
  const auto pg = pageAt(offset);
  if (!pg->leaf) {
    // Before a branch entry comes the rightmost entry of the subtree left of it.
    pushRightmost(pg->child(pos));
    if (stack_.back().second < 0) throw CorruptFile(file_.path() + ": an empty index leaf; rebuild the index");
    return true;
  }
  if (pos > 0) {
    --pos;
    return true;
  }
  stack_.pop_back();
  while (!stack_.empty()) {
    auto& [up, upPos] = stack_.back();
    if (upPos > 0) {
      --upPos;
      return true;
    }
    stack_.pop_back();
  }
  stack_ = std::move(saved);
  return false;
}

bool NtxFile::descendLowerBound(std::string_view key) {
  stack_.clear();
  std::uint32_t offset = header_.root;
  const int kl = header_.keyLength;
  for (;;) {
    const auto pg = pageAt(offset);
    int lo = 0, hi = pg->n;
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      if (compareKey(pg->key(mid, kl), key) < 0) lo = mid + 1;
      else hi = mid;
    }
    stack_.emplace_back(offset, lo);
    checkDepth();
    if (pg->leaf) {
      if (lo < pg->n) return true;
      // Past this leaf's keys: the answer is the next ancestor entry.
      stack_.pop_back();
      while (!stack_.empty()) {
        auto [up, upPos] = stack_.back();
        if (upPos < pageAt(up)->n) return true;
        stack_.pop_back();
      }
      return false;
    }
    offset = pg->child(lo);
  }
}

bool NtxFile::seekLowerBound(std::string_view key) {
  ReadLock lock(*this);
  refresh();
  auto saved = stack_;
  if (descendLowerBound(key)) return true;
  stack_ = std::move(saved);
  return false;
}

bool NtxFile::seekEntry(std::string_view key, std::uint32_t recno) {
  ReadLock lock(*this);
  refresh();
  auto saved = stack_;
  if (!descendLowerBound(key)) {
    stack_ = std::move(saved);
    return false;
  }
  for (;;) {
    if (compareKey(entryKey(), key) != 0) break;
    if (entryRecno() == recno) return true;
    if (!next()) break;
  }
  stack_ = std::move(saved);
  return false;
}

std::uint32_t NtxFile::currentRecno() {
  ReadLock lock(*this);
  refresh();  // the cursor's pages as the index is now (a no-op within the hold that placed it)
  return entryRecno();
}

std::string NtxFile::currentKey() {
  ReadLock lock(*this);
  refresh();
  return entryKey();
}

std::uint32_t NtxFile::entryRecno() {
  auto [offset, pos] = stack_.back();
  return pageAt(offset)->recno(pos);
}

std::string NtxFile::entryKey() {
  auto [offset, pos] = stack_.back();
  return std::string(pageAt(offset)->key(pos, header_.keyLength));
}

}  // namespace kuvo::table::ntx
