#include "platform/ntx/key_sorter.h"

#include <algorithm>
#include <cstring>
#include <queue>

#include "platform/files/le.h"

namespace kuvo::table {

KeySorter::KeySorter(Environment& env, std::string folder, std::size_t keyLength, std::size_t budget)
    : env_(env), folder_(std::move(folder)), keyLength_(keyLength), budget_(std::max<std::size_t>(budget, 4096)) {}

KeySorter::~KeySorter() {
  for (Run& run : runs_)
    if (!run.file.temporaryName().empty()) env_.remove(run.file.temporaryName());
}

void KeySorter::add(std::string_view key, std::uint32_t recno) {
  // A sort slot (16 bytes) goes with every gathered entry.
  if ((gathered_.size() + entrySize()) / entrySize() * (entrySize() + sizeof(SortSlot)) > budget_) writeRun();
  if (gathered_.empty()) gathered_.reserve(budget_ / (entrySize() + sizeof(SortSlot)) * entrySize());
  gathered_.append(key.data(), std::min(key.size(), keyLength_));
  if (key.size() < keyLength_) gathered_.append(keyLength_ - key.size(), ' ');
  std::uint8_t raw[4];
  putLe32(raw, recno);
  gathered_.append(reinterpret_cast<const char*>(raw), 4);
  ++total_;
}

std::vector<KeySorter::SortSlot> KeySorter::sortedGathered() const {
  const std::size_t n = gathered_.size() / entrySize();
  const char* base = gathered_.data();
  const std::size_t size = entrySize(), length = keyLength_;
  // Each slot holds the key's first 8 bytes as a number, so that most
  // comparisons touch no key bytes; the rest are compared only on a tie.
  const std::size_t head = std::min<std::size_t>(8, length);
  std::vector<SortSlot> slots(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint64_t prefix = 0;
    const auto* key = reinterpret_cast<const std::uint8_t*>(base + i * size);
    for (std::size_t b = 0; b < 8; ++b) prefix = prefix << 8 | (b < head ? key[b] : 0u);
    slots[i] = {prefix, static_cast<std::uint32_t>(i)};
  }
  // Positions follow record order, so the position breaks ties: equal keys
  // stay in record order.
  std::sort(slots.begin(), slots.end(), [&](const SortSlot& a, const SortSlot& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    const int c = std::memcmp(base + a.position * size + head, base + b.position * size + head, length - head);
    return c != 0 ? c < 0 : a.position < b.position;
  });
  return slots;
}

void KeySorter::writeRun() {
  if (gathered_.empty()) return;
  const std::vector<SortSlot> order = sortedGathered();
  // Listed before it is written, so that a failed write still removes it.
  runs_.push_back(Run{DbFile::createTemporary(env_, folder_, "keys", 0600, folder_ + "/(sorted keys)"), order.size()});
  Run& run = runs_.back();
  std::string chunk;
  std::uint64_t at = 0;
  for (const SortSlot& slot : order) {
    chunk.append(gathered_, static_cast<std::size_t>(slot.position) * entrySize(), entrySize());
    if (chunk.size() >= (1u << 20)) {
      run.file.writeAt(at, chunk.data(), chunk.size());
      at += chunk.size();
      chunk.clear();
    }
  }
  run.file.writeAt(at, chunk.data(), chunk.size());
  gathered_.clear();  // its room is kept for the next run
}

void KeySorter::forEachSorted(bool unique, const std::function<void(std::string_view, std::uint32_t)>& visit) {
  if (runs_.empty()) {
    std::string_view last;
    bool first = true;
    for (const SortSlot& slot : sortedGathered()) {
      const char* entry = gathered_.data() + static_cast<std::size_t>(slot.position) * entrySize();
      const std::string_view key(entry, keyLength_);
      if (unique && !first && key == last) continue;
      first = false;
      last = key;
      visit(key, le32(reinterpret_cast<const std::uint8_t*>(entry) + keyLength_));
    }
    return;
  }
  writeRun();  // what is still gathered becomes the last run
  gathered_.shrink_to_fit();  // the merge's buffers take the budget now
  mergeRuns(unique, visit);
}

void KeySorter::mergeRuns(bool unique, const std::function<void(std::string_view, std::uint32_t)>& visit) {
  // Each run is read through a buffer of an equal share of the budget.
  struct Reader {
    Run* run;
    std::string buffer;
    std::size_t next = 0;    // entries of the run consumed
    std::size_t start = 0;   // the run entry at buffer[0]
    std::size_t inBuffer = 0;
  };
  const std::size_t size = entrySize();
  const std::size_t perReader = std::max<std::size_t>(1, budget_ / runs_.size() / size);
  std::vector<Reader> readers(runs_.size());
  auto fill = [&](Reader& r) {
    r.start = r.next;
    r.inBuffer = std::min(perReader, r.run->entries - r.next);
    r.buffer.resize(r.inBuffer * size);
    r.run->file.readExact(static_cast<std::uint64_t>(r.start) * size, r.buffer.data(), r.buffer.size(), "a key run");
  };
  auto entry = [&](const Reader& r) { return r.buffer.data() + (r.next - r.start) * size; };
  // The reader with the smallest key first; between equal keys the earlier
  // run, whose records come first.
  auto later = [&](std::size_t a, std::size_t b) {
    const int c = std::memcmp(entry(readers[a]), entry(readers[b]), keyLength_);
    return c != 0 ? c > 0 : a > b;
  };
  std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(later)> heap(later);
  for (std::size_t i = 0; i < runs_.size(); ++i) {
    readers[i].run = &runs_[i];
    if (runs_[i].entries == 0) continue;
    fill(readers[i]);
    heap.push(i);
  }
  std::string last;
  bool first = true;
  while (!heap.empty()) {
    const std::size_t i = heap.top();
    heap.pop();
    Reader& r = readers[i];
    const char* e = entry(r);
    const std::string_view key(e, keyLength_);
    if (!unique || first || key != last) {
      visit(key, le32(reinterpret_cast<const std::uint8_t*>(e) + keyLength_));
      if (unique) last.assign(key);
      first = false;
    }
    if (++r.next == r.run->entries) continue;
    if (r.next == r.start + r.inBuffer) fill(r);
    heap.push(i);
  }
}

}  // namespace kuvo::table
