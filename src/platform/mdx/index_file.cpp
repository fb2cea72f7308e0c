// Opening a dBASE index file: its headers, its tags, and node reads
// through the cache.
#include "platform/mdx/index_file.h"

#include <algorithm>

#include "platform/files/errors.h"
#include "platform/files/file_name.h"

namespace kuvo::table::mdx {
namespace {

// Opens a dBASE index file, turns its headers into a list of tags and hands out decoded tree
// nodes. The file kind is set first, then load reads the headers, and only then can nodes be asked
// for. A node request goes to the node cache, then to a window of raw bytes, and last to the file.
// Both caches change inside const methods, and load empties them because they describe the file as
// it was last read.
constexpr std::size_t kNodeCacheLimit = 1024;
constexpr std::uint64_t kWindow = 64 * 1024;

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Any letter case matches; a path with any other ending is opened as .ndx.
bool endsWithMdx(const std::string& path) {
  return path.size() >= 4 && upper(path.substr(path.size() - 4)) == ".MDX";
}

}  // namespace

KeyForm formOf(FileKind kind, char type) {
  if (type == 'C') return KeyForm::kCharacter;
  if (kind == FileKind::kMdx && (type == 'N' || type == 'F')) return KeyForm::kBcd;
  // Reached by N and D in an .ndx and by D in an .mdx.
  return KeyForm::kDouble;
}

std::unique_ptr<IndexFile> IndexFile::open(const std::string& path, Environment& env, DbFile::Mode mode) {
  std::unique_ptr<IndexFile> f(new IndexFile(DbFile(env, path, mode)));
  // load branches on the kind, so it has to be set before the call.
  f->kind_ = endsWithMdx(path) ? FileKind::kMdx : FileKind::kNdx;
  f->load();
  return f;
}

void IndexFile::load() {
  nodes_.clear();
  window_.clear();
  windowStart_ = 0;
  tags_.clear();
  tagTable_.clear();
  tagHeaders_.clear();
  // Every later bounds check uses this size, so it is taken anew before any header is decoded.
  size_ = file_.size();
  if (kind_ == FileKind::kNdx) {
    if (size_ < 2 * kNdxBlock) throw NotATable(path() + " is too short for a .ndx index");
    std::string head(kNdxBlock, '\0');
    file_.readExact(0, head.data(), head.size(), "the index header");
    ndxHeader_ = decodeNdxHeader(reinterpret_cast<const std::uint8_t*>(head.data()), size_, path());
    TagInfo tag;
    tag.name = baseNameOf(path());
    tag.type = ndxHeader_.numeric ? 'N' : 'C';
    tag.form = ndxHeader_.numeric ? KeyForm::kDouble : KeyForm::kCharacter;
    // The key limit is the lower of the header's figure and what a block can hold, so a header
    // that claims too much cannot carry a node past its block.
    tag.shape = {true, kNdxBlock, ndxHeader_.keyLength, ndxHeader_.entryLength,
                 std::min<std::uint16_t>(ndxHeader_.maxKeys, ndxMaxKeys(ndxHeader_.entryLength))};
    tag.root = ndxHeader_.root;
    tag.unique = ndxHeader_.unique;
    tag.keyExpression = ndxHeader_.keyExpression;
    tags_.push_back(std::move(tag));
    return;
  }
  if (size_ < kMdxHeaderBytes) throw NotATable(path() + " is too short for a .mdx index");
  std::string head(kMdxHeaderBytes, '\0');
  file_.readExact(0, head.data(), head.size(), "the index header");
  mdxHeader_ = decodeMdxHeader(reinterpret_cast<const std::uint8_t*>(head.data()), size_, path());
  tagTable_ = decodeTagTable(mdxHeader_, size_, path());
  for (std::size_t i = 0; i < tagTable_.size(); ++i) {
    const TagEntry& entry = tagTable_[i];
    const std::string bytes = bytesAt(static_cast<std::uint64_t>(entry.headerPage) * kPage, kPage);
    TagHeader h = decodeTagHeader(reinterpret_cast<const std::uint8_t*>(bytes.data()), entry, mdxHeader_, size_, path());
    TagInfo tag;
    tag.name = upper(entry.name);
    // Stored in capitals because findTag capitalises the name it looks for and then compares
    // exactly.
    tag.type = h.type == 'F' ? 'N' : h.type;
    tag.form = formOf(kind_, h.type);
    tag.shape = {false, mdxHeader_.blockBytes, h.keyLength, h.entryLength,
                 std::min<std::uint16_t>(h.maxKeys, mdxMaxKeys(mdxHeader_.blockBytes, h.entryLength))};
    tag.root = h.root;
    tag.unique = h.unique;
    tag.descending = h.descending();
    tag.keyExpression = h.keyExpression;
    tag.forExpression = h.forExpression;
    tag.headerPage = entry.headerPage;
    // The slot ties the tag to its entry in tagTable_ and tagHeaders_, which are filled in the
    // same order, and it keeps the tags apart in the node cache.
    tag.tableSlot = i;
    if (tag.shape.maxKeys == 0) throw CorruptFile(path() + ": tag " + tag.name + " has room for no key in a node");
    tagHeaders_.push_back(std::move(h));
    tags_.push_back(std::move(tag));
  }
}

std::optional<std::size_t> IndexFile::findTag(std::string_view name) const {
  const std::string wanted = upper(name);
  for (std::size_t i = 0; i < tags_.size(); ++i)
    if (tags_[i].name == wanted) return i;
  return std::nullopt;
}

std::string IndexFile::bytesAt(std::uint64_t offset, std::uint32_t length) const {
  // This also guarantees that at least `length` bytes remain when the window is clipped to the
  // file's end below.
  if (offset + length > size_)
    throw CorruptFile(path() + ": an index node at " + std::to_string(offset) + " lies past the end of the file");
  if (offset < windowStart_ || offset + length > windowStart_ + window_.size()) {
    // A read right after the window's end is a walk: read ahead; any
    // other (a seek) reads what it needs only.
    const bool sequential = !window_.empty() && offset == windowStart_ + window_.size();
    // With a window over bytes 4096 to 5119 of a 200000-byte file, a 1024-byte read at 5120
    // fetches 65536 bytes, and the next 63 such reads come from memory. A read at 90000 instead
    // would fetch just its 1024.
    const std::uint64_t want =
        sequential ? std::min<std::uint64_t>(std::max<std::uint64_t>(kWindow, length), size_ - offset) : length;
    window_.assign(static_cast<std::size_t>(want), '\0');
    file_.readExact(offset, window_.data(), window_.size(), "an index node");
    windowStart_ = offset;
  }
  return window_.substr(static_cast<std::size_t>(offset - windowStart_), length);
}

bool IndexFile::nodeNumberValid(const TagInfo& tag, std::uint32_t number) const {
  const std::uint64_t offset = tag.shape.offsetOf(number);
  const std::uint64_t firstNode = kind_ == FileKind::kNdx ? kNdxBlock : kMdxHeaderBytes;
  // The whole block must fit, not only its start. Of the tag headers only this tag's own is ruled
  // out here; the checker's page map covers the others.
  return offset >= firstNode && offset + tag.shape.blockBytes <= size_ && number != tag.headerPage;
}

std::shared_ptr<const TreeNode> IndexFile::node(const TagInfo& tag, std::uint32_t number) const {
  // The number takes the low 32 bits and the slot starts at bit 40, so they never overlap. The
  // slot is needed because tags differ in key length, and the same block would decode differently
  // under each.
  const std::uint64_t cacheKey = (static_cast<std::uint64_t>(tag.tableSlot) << 40) | number;
  if (auto it = nodes_.find(cacheKey); it != nodes_.end()) return it->second;
  if (!nodeNumberValid(tag, number))
    throw CorruptFile(path() + ": tag " + tag.name + " names node " + std::to_string(number) + ", outside the file");
  const std::string bytes = bytesAt(tag.shape.offsetOf(number), tag.shape.blockBytes);
  auto n = std::make_shared<const TreeNode>(decodeNode(reinterpret_cast<const std::uint8_t*>(bytes.data()), tag.shape,
                                                       path() + ": tag " + tag.name + ", node " + std::to_string(number)));
  // The cache is emptied whole rather than by age. Nodes that callers still hold stay alive
  // through their shared pointers.
  if (nodes_.size() >= kNodeCacheLimit) nodes_.clear();
  nodes_.emplace(cacheKey, n);
  return n;
}

// The tag list is rebuilt, so references to its elements taken before the call are no longer
// valid.
void IndexFile::reload() { load(); }

}  // namespace kuvo::table::mdx
