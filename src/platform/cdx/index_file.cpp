// Opening a FoxPro index file: its kind, its headers, its tag directory,
// and node reads through the cache and the read-ahead window.
#include "platform/cdx/index_file.h"

#include <algorithm>

#include "platform/cdx/tag_cursor.h"
#include "platform/files/errors.h"
#include "platform/files/file_name.h"

namespace kuvo::table::cdx {
namespace {

constexpr std::size_t kNodeCacheLimit = 1024;
// With 512-byte nodes one refill brings in 128 of them, so a run of neighbouring leaves costs one
// read.
constexpr std::uint32_t kWindow = 64 * 1024;

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Blanks and zero bytes at the end both count as padding: "Orders" and four blanks give "ORDERS",
// and a key of nothing but padding gives an empty name.
std::string trimmedName(std::string_view key) {
  std::size_t n = key.size();
  while (n > 0 && (key[n - 1] == ' ' || key[n - 1] == '\0')) --n;
  return upper(key.substr(0, n));
}

}  // namespace

KeyShape directoryShape() { return {Layout::kCompact, kDirectoryKeyLength, true}; }

std::unique_ptr<IndexFile> IndexFile::open(const std::string& path, Environment& env, DbFile::Mode mode) {
  std::unique_ptr<IndexFile> f(new IndexFile(DbFile(env, path, mode)));
  f->load();
  return f;
}

// Also runs from reload(), so what was read from the old bytes is dropped first. size_ is set once
// here, and the later bounds checks measure against it, not against the live file.
void IndexFile::load() {
  nodes_.clear();
  window_.clear();
  tags_.clear();
  size_ = file_.size();
  if (size_ < kStandardHeaderSize + kNodeSize) throw NotATable(path() + " is too short for a FoxPro index");
  std::string head(kCompactHeaderSize, '\0');
  const std::size_t got = file_.readAt(0, head.data(), head.size());
  const auto* b = reinterpret_cast<const std::uint8_t*>(head.data());
  const bool compact = (b[14] & option::kCompact) != 0;
  if (compact && got < kCompactHeaderSize) throw NotATable(path() + " is too short for a FoxPro index");
  fileHeader_ = decodeHeader(b, compact ? Layout::kCompact : Layout::kStandard, size_, path());
  if (!compact) {
    kind_ = FileKind::kStandardIdx;
  } else if (fileHeader_.compound()) {
    kind_ = FileKind::kCompound;
  } else {
    kind_ = FileKind::kCompactIdx;
  }
  if (kind_ != FileKind::kCompound) {
    TagInfo tag;
    // headerOffset stays 0, which TagEditor::changes() takes to mean that the tree's root is
    // stored in the header at offset 0.
    tag.name = baseNameOf(path());
    tag.header = fileHeader_;
    tags_.push_back(std::move(tag));
    return;
  }
  // directoryShape() is fixed to this length; with another one the directory's nodes would be
  // decoded with the wrong key size.
  if (fileHeader_.keyLength != kDirectoryKeyLength)
    throw CorruptFile(path() + ": the tag directory's key length is not 10");
  readDirectory();
}

void IndexFile::readDirectory() {
  TagCursor cursor(*this, fileHeader_.root, TagOrder(false, directoryShape()));
  std::string failure;
  // The record number of a directory entry is the offset of a tag's header. A bad offset stops the
  // walk through the return value, and the error is thrown once the walk is over.
  cursor.walk([&](const std::string& key, std::uint32_t offset) {
    if (!nodeOffsetValid(offset, size_) || std::uint64_t{offset} + kCompactHeaderSize > size_) {
      failure = path() + ": the tag " + trimmedName(key) + " has its header outside the file";
      return false;
    }
    TagInfo tag;
    tag.name = trimmedName(key);
    tag.headerOffset = offset;
    const std::string bytes = bytesAt(offset, kCompactHeaderSize);
    tag.header = decodeHeader(reinterpret_cast<const std::uint8_t*>(bytes.data()), Layout::kCompact, size_, path());
    tags_.push_back(std::move(tag));
    return true;
  });
  if (!failure.empty()) throw CorruptFile(failure);
}

std::optional<std::size_t> IndexFile::findTag(std::string_view name) const {
  const std::string wanted = upper(name);
  for (std::size_t i = 0; i < tags_.size(); ++i)
    if (tags_[i].name == wanted) return i;
  return std::nullopt;
}

void IndexFile::setCharacterKeys(std::size_t tag, bool character) {
  if (tags_.at(tag).characterKeys == character) return;
  tags_[tag].characterKeys = character;
  // The cache is keyed by offset alone and its nodes were decoded with the old pad, so they can't
  // be served any more. Nodes already handed out keep the old pad.
  nodes_.clear();
}

std::string IndexFile::bytesAt(std::uint32_t offset, std::uint32_t length) const {
  const std::uint64_t end = std::uint64_t{offset} + length;
  if (end > size_) throw CorruptFile(path() + ": an index node at " + std::to_string(offset) + " lies past the end of the file");
  if (offset < windowStart_ || end > windowStart_ + window_.size()) {
    // The window runs forward from the requested offset. In a file of 102400 bytes a request at
    // 2048 reads min(65536, 100352) = 65536 bytes, and the node at 2560 then comes from memory; a
    // request before 2048 reads again.
    const std::uint64_t want = std::min<std::uint64_t>(std::max(kWindow, length), size_ - offset);
    window_.assign(static_cast<std::size_t>(want), '\0');
    file_.readExact(offset, window_.data(), window_.size(), "an index node");
    windowStart_ = offset;
  }
  return window_.substr(static_cast<std::size_t>(offset - windowStart_), length);
}

std::shared_ptr<const Node> IndexFile::node(std::uint32_t offset, const KeyShape& shape) const {
  // A hit ignores `shape`, so an offset must be asked for with the same shape until the cache is
  // cleared.
  if (auto it = nodes_.find(offset); it != nodes_.end()) return it->second;
  if (!nodeOffsetValid(offset, size_))
    throw CorruptFile(path() + ": an index tree names a node at " + std::to_string(offset) +
                      ", outside the file or off a node boundary");
  const std::string bytes = bytesAt(offset, kNodeSize);
  auto n = std::make_shared<const Node>(
      decodeNode(reinterpret_cast<const std::uint8_t*>(bytes.data()), shape, offset, size_, path()));
  // Clearing can't pull a node from under a caller, whose shared_ptr keeps it alive.
  if (nodes_.size() >= kNodeCacheLimit) nodes_.clear();
  nodes_.emplace(offset, n);
  return n;
}

// Rebuilds tags_, so pads set with setCharacterKeys() go back to blanks, tag numbers may shift,
// and references into tags() taken before are no longer valid.
void IndexFile::reload() { load(); }

}  // namespace kuvo::table::cdx
