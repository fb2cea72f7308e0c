// NtxFile's records of a change in the header's unused tail (their layout
// is in ntx_format.h): the pages a change takes and frees, so that the
// next program finishes or undoes what a stopped one left with its pages;
// the intent of a record's change, so that it finishes the record's move;
// and the free chain they keep.
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/files/errors.h"
#include "platform/files/le.h"
#include "platform/ntx/ntx_file.h"
#include "platform/index/entry_edits.h"
#include "platform/ntx/ntx_format.h"

namespace kuvo::table::ntx {

void NtxFile::writePages(std::uint32_t newRoot) {
  std::string raw(kPagesFixed, '\0');
  auto put = [&](std::uint32_t v) {
    std::uint8_t b[4];
    putLe32(b, v);
    raw.append(reinterpret_cast<const char*>(b), 4);
  };
  const std::size_t taken = std::min(takenFree_.size(), kPagesMax);
  const std::size_t freed = std::min(freedLater_.size(), kPagesMax - taken);  // past that they only leak
  std::memcpy(raw.data(), kPagesMark, 8);
  auto* p = reinterpret_cast<std::uint8_t*>(raw.data());
  putLe32(p + 8, newRoot);
  putLe32(p + 12, static_cast<std::uint32_t>(sizeBefore_));
  putLe32(p + 16, header_.freePage);  // the chain's head once the change took its pages
  p[20] = static_cast<std::uint8_t>(taken);
  p[21] = static_cast<std::uint8_t>(freed);
  for (std::size_t i = 0; i < taken; ++i) put(takenFree_[i].first);
  for (std::size_t i = 0; i < freed; ++i) put(freedLater_[i]);
  file_.writeAt(kPagesAt + 8, raw.data() + 8, raw.size() - 8);
  file_.writeAt(kPagesAt, raw.data(), 8);  // the mark last: whole once it shows
}

void NtxFile::chainFreedPages() {
  // Each page names the next anew (a chaining cut short before is simply
  // redone), and the header names the last one: then the record is cleared.
  if (!freedLater_.empty()) {
    std::uint32_t head = header_.freePage;
    for (std::uint32_t page : freedLater_) {
      const std::string raw = encodeFreePage(head);
      file_.writeAt(page, raw.data(), raw.size());
      head = page;
    }
    freedLater_.clear();
    header_.freePage = head;
    std::uint8_t p[4];
    putLe32(p, head);
    file_.writeAt(8, p, sizeof p);
  }
  const char zeros[8] = {};
  file_.writeAt(kPagesAt, zeros, sizeof zeros);
}

bool NtxFile::finishPages() {
  char raw[kPageSize - kPagesAt];
  file_.readExact(kPagesAt, raw, sizeof raw, "the index header");
  if (std::memcmp(raw, kPagesMark, 8) != 0) return false;
  const auto* p = reinterpret_cast<const std::uint8_t*>(raw);
  const std::uint32_t newRoot = le32(p + 8);
  const std::uint64_t sizeBefore = le32(p + 12);
  const std::uint32_t freeAfter = le32(p + 16);
  const std::size_t taken = std::min<std::size_t>(p[20], kPagesMax);
  const std::size_t freed = std::min<std::size_t>(p[21], kPagesMax - taken);
  const std::uint64_t size = file_.size();
  freedLater_.clear();
  if (newRoot == header_.root) {
    // The switch was made: the pages the change freed join the chain,
    // those a chaining cut short had not put on it yet.
    const std::vector<std::uint32_t> chain = chainFrom(header_.freePage);
    for (std::size_t i = 0; i < freed; ++i) {
      const std::uint32_t page = le32(p + kPagesFixed + 4 * (taken + i));
      if (validPage(page, size) && page != header_.root && std::find(chain.begin(), chain.end(), page) == chain.end())
        freedLater_.push_back(page);
    }
    chainFreedPages();
    return true;
  }
  // It was not: what it wrote past the old end goes, and the free pages it
  // took (still the chain's first, by the header) name each other again.
  if (size > sizeBefore && sizeBefore >= 2 * kPageSize) file_.truncate(sizeBefore);
  for (std::size_t i = taken; i-- > 0;) {
    const std::uint32_t page = le32(p + kPagesFixed + 4 * i);
    const std::uint32_t next = i + 1 < taken ? le32(p + kPagesFixed + 4 * (i + 1)) : freeAfter;
    if (!validPage(page, file_.size())) continue;
    const std::string image = encodeFreePage(next);
    file_.writeAt(page, image.data(), image.size());
  }
  const char zeros[8] = {};
  file_.writeAt(kPagesAt, zeros, sizeof zeros);
  return true;
}

std::vector<std::uint32_t> NtxFile::freeChain() {
  ReadLock lock(*this);
  refresh();
  return chainFrom(header_.freePage);
}

std::vector<std::uint32_t> NtxFile::chainFrom(std::uint32_t head) {
  std::vector<std::uint32_t> chain;
  const std::uint64_t size = file_.size();
  std::set<std::uint32_t> seen;
  std::uint32_t page = head;
  std::string raw(kPageSize, '\0');
  while (validPage(page, size) && seen.insert(page).second) {
    chain.push_back(page);
    file_.readExact(page, raw.data(), kPageSize, "a free index page");
    const std::optional<std::uint32_t> next = nextFreePage(raw);
    if (!next) break;  // another program's single free page
    page = *next;
  }
  return chain;
}

// ---- the intent -------------------------------------------------------------

void NtxFile::writeIntent(Intent::Kind kind, std::uint32_t recno, std::string_view oldKey) {
  std::string raw(15 + oldKey.size(), '\0');
  std::memcpy(raw.data(), kIntentMark, 8);
  raw[8] = static_cast<char>(kind);
  putLe32(reinterpret_cast<std::uint8_t*>(raw.data()) + 9, recno);
  putLe16(reinterpret_cast<std::uint8_t*>(raw.data()) + 13, static_cast<std::uint32_t>(oldKey.size()));
  if (!oldKey.empty()) std::memcpy(raw.data() + 15, oldKey.data(), oldKey.size());  // an append has none
  // The mark last: an intent is whole once it shows.
  file_.writeAt(kIntentAt + 8, raw.data() + 8, raw.size() - 8);
  file_.writeAt(kIntentAt, raw.data(), 8);
  intentWritten_ = true;
}

std::optional<NtxFile::Intent> NtxFile::readIntent() {
  std::string raw(kPageSize - kIntentAt, '\0');
  file_.readExact(kIntentAt, raw.data(), raw.size(), "the index header");
  if (std::memcmp(raw.data(), kIntentMark, 8) != 0) return std::nullopt;
  Intent intent;
  const auto* p = reinterpret_cast<const std::uint8_t*>(raw.data());
  intent.kind = p[8] == 2 ? Intent::Kind::kAppend : Intent::Kind::kEdit;
  intent.recno = le32(p + 9);
  const std::size_t length = le16(p + 13);
  if (length != header_.keyLength || 15 + length > raw.size()) return Intent{intent.kind, intent.recno, {}};
  intent.oldKey.assign(raw.data() + 15, length);
  return intent;
}

std::optional<NtxFile::Intent> NtxFile::finishInterrupted(
    const std::function<std::optional<std::string>(std::uint32_t)>& keyOfRecord, const LowestHolder& lowestHolder) {
  if (!writable()) return std::nullopt;
  {
    // A look without the lock first: almost always there is nothing.
    char mark[8], pagesMark[8];
    const bool intent = file_.readAt(kIntentAt, mark, sizeof mark) == sizeof mark && std::memcmp(mark, kIntentMark, 8) == 0;
    const bool pages = file_.readAt(kPagesAt, pagesMark, sizeof pagesMark) == sizeof pagesMark &&
                       std::memcmp(pagesMark, kPagesMark, 8) == 0;
    if (!intent && !pages) return std::nullopt;
  }
  std::optional<Intent> found;
  update([&] {
    // Under the lock: a live change has cleared its own by now. (What a
    // stopped change left with its pages was finished as the update began.)
    found = readIntent();
    if (!found) return;
    intentWritten_ = true;  // cleared with the commit
    std::optional<std::string> now = keyOfRecord(found->recno);
    if (now) now->resize(header_.keyLength, ' ');
    std::optional<std::string> from;
    if (!found->oldKey.empty() && seekEntry(found->oldKey, found->recno)) from = found->oldKey;
    stack_.clear();
    if (now && from && *now == *from) return;  // it agrees already
    if (now && !from && seekEntry(*now, found->recno)) {
      stack_.clear();
      return;  // the new key is in: the change was finished but for the intent
    }
    stack_.clear();
    table::moveEntry(*this, found->recno, from, now, lowestHolder);
  });
  return found;
}

}  // namespace kuvo::table::ntx
