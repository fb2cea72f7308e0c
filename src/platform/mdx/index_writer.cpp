// Writing whole .ndx and .mdx files; see index_writer.h.
#include "platform/mdx/index_writer.h"

#include <set>
#include <stdexcept>

#include "platform/files/file_replacement.h"
#include "platform/mdx/dbase_key.h"
#include "platform/mdx/index_file.h"
#include "platform/mdx/mdx_format.h"
#include "platform/mdx/ndx_format.h"
#include "platform/mdx/tree_builder.h"

namespace kuvo::table::mdx {
namespace {

// Turns tag definitions into a finished index file in two stages. The first checks the definitions
// and trial-encodes the headers, so a bad one throws before a replacement file exists. The second
// streams the entries through a TreeBuilder into Output, which joins neighbouring writes. One
// counter, `next`, numbers nodes and tag headers and ends as the file's size in blocks or pages.
// Headers record roots and sizes, so they are written after the trees they describe. The closing
// order is flush, finish, putInPlace.
constexpr std::size_t kBufferLimit = 1 << 20;

// Collects contiguous writes and sends them to the file in large pieces.
class Output {
 public:
  explicit Output(DbFile& file) : file_(file) {}
  void write(std::uint64_t offset, const std::string& bytes) {
    // A write that does not start where the buffer ends, such as a tag header placed before its
    // nodes, first sends out what is pending, so a single start_ places the whole buffer.
    if (!buffer_.empty() && offset != start_ + buffer_.size()) flush();
    if (buffer_.empty()) start_ = offset;
    buffer_ += bytes;
    if (buffer_.size() >= kBufferLimit) flush();
  }
  // Must be called after the last write: a tail shorter than kBufferLimit reaches the file no
  // other way.
  void flush() {
    if (!buffer_.empty()) file_.writeAt(start_, buffer_.data(), buffer_.size());
    buffer_.clear();
  }

 private:
  DbFile& file_;
  std::uint64_t start_ = 0;
  std::string buffer_;
};

// For D and N the length follows from the type and the file kind, and t.keyLength is ignored. 'F'
// is refused here, although decodeTagHeader accepts it.
std::uint16_t keyLengthOf(const TagDefinition& t, FileKind kind) {
  if (t.type == 'C') {
    const std::uint16_t limit = kind == FileKind::kNdx ? kMaxNdxKey : kMaxMdxKey;
    if (t.keyLength == 0 || t.keyLength > limit)
      throw std::invalid_argument("a character key of " + std::to_string(t.keyLength) + " bytes is beyond the format's " +
                                  std::to_string(limit));
    return t.keyLength;
  }
  if (t.type == 'D') return kDoubleLength;
  if (t.type == 'N') return kind == FileKind::kNdx ? kDoubleLength : kBcdLength;
  throw std::invalid_argument(std::string("no dBASE index holds keys of type ") + t.type);
}

// Builds the tree of `t`, its nodes numbered from `next` on (advanced past
// them); returns the root.
std::uint32_t buildTree(const TagDefinition& t, const NodeShape& shape, FileKind kind, std::uint32_t& next,
                        Output& out) {
  // Node numbers count units of 512 bytes, so .mdx blocks of 1024 bytes advance `next` by 2: nodes
  // from page 6 on are numbered 6, 8, 10.
  const std::uint32_t step = static_cast<std::uint32_t>(shape.blockBytes / 512);
  TreeBuilder builder(
      shape, TagOrder(formOf(kind, t.type), t.descending), t.unique,
      [&] {
        const std::uint32_t n = next;
        next += step;
        return n;
      },
      [&](std::uint32_t number, const std::string& bytes) { out.write(shape.offsetOf(number), bytes); });
  // Entries are handed on one at a time, never gathered; a definition without this function goes
  // straight to finish().
  if (t.entries) t.entries([&](std::string_view key, std::uint32_t recno) { builder.add(key, recno); });
  return builder.finish();
}

unsigned modeFor(Environment& env, const std::string& path) {
  if (auto existing = env.infoAt(path)) return newFileMode(*existing);
  return 0644;
}

}  // namespace

void writeNdxFile(Environment& env, const std::string& path, const TagDefinition& t) {
  if (!t.forExpression.empty()) throw std::invalid_argument("a .ndx has no FOR condition");
  if (t.descending) throw std::invalid_argument("a .ndx has no descending order");
  NdxHeader h;
  h.keyLength = keyLengthOf(t, FileKind::kNdx);
  h.numeric = t.type != 'C';
  h.entryLength = ndxEntryLength(h.keyLength);
  h.maxKeys = ndxMaxKeys(h.entryLength);
  h.unique = t.unique;
  h.keyExpression = t.keyExpression;
  encodeNdxHeader(h);  // checks the expression before anything is made

  FileReplacement replacement(env, path, "index", modeFor(env, path));
  Output out(replacement.file());
  const NodeShape shape{true, kNdxBlock, h.keyLength, h.entryLength, h.maxKeys};
  // Block 0 is the header's, so nodes start at 1, and after the build `next` equals the number of
  // blocks with the header counted.
  std::uint32_t next = 1;
  h.root = buildTree(t, shape, FileKind::kNdx, next, out);
  h.blocks = next;
  out.write(0, encodeNdxHeader(h));
  out.flush();
  replacement.finish(true);
  replacement.putInPlace("the index");
}

void writeMdxFile(Environment& env, const std::string& path, const std::string& tableName,
                  const std::vector<TagDefinition>& tags, bool production, std::uint16_t pagesPerBlock) {
  if (tags.size() > kMaxTags) throw std::invalid_argument("a .mdx holds at most 47 tags");
  if (pagesPerBlock < 1 || pagesPerBlock > 32) throw std::invalid_argument("a .mdx block of 1 to 32 pages");
  MdxHeader h;
  h.pagesPerBlock = pagesPerBlock;
  h.blockBytes = pagesPerBlock * kPage;
  h.tableName = tableName.substr(0, 16);
  h.production = production;
  std::vector<TagEntry> entries;
  std::vector<TagHeader> headers;
  std::set<std::string> names;
  for (const TagDefinition& t : tags) {
    TagEntry e;
    e.name = t.name;
    for (char& c : e.name)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // The name is inserted after the length checks and in upper case, so "City" and "CITY" are
    // duplicates.
    if (e.name.empty() || e.name.size() > 10 || !names.insert(e.name).second)
      throw std::invalid_argument("a tag name of 1 to 10 characters, each once: \"" + t.name + "\"");
    e.field = t.field;
    e.type = t.type;
    TagHeader th;
    th.type = t.type;
    th.keyLength = keyLengthOf(t, FileKind::kMdx);
    th.entryLength = mdxEntryLength(th.keyLength);
    th.maxKeys = mdxMaxKeys(h.blockBytes, th.entryLength);
    th.unique = t.unique;
    th.flags = static_cast<std::uint8_t>((t.descending ? flag::kDescending : 0) | (t.field ? flag::kField : 0) |
                                         (t.unique ? flag::kUnique : 0));
    th.keyExpression = t.keyExpression;
    th.forExpression = t.forExpression;
    encodeTagHeader(th, h.blockBytes);  // checks the expressions before anything is made
    entries.push_back(std::move(e));
    headers.push_back(std::move(th));
  }
  // Encoded just for its checks: header pages and the page count are still 0, and the result is
  // dropped.
  encodeMdxHeader(h, entries);

  FileReplacement replacement(env, path, "index", modeFor(env, path));
  Output out(replacement.file());
  const std::uint32_t step = h.blockBytes / kPage;
  // Rounds the 2048 header bytes up to whole blocks, then converts to pages. Blocks of 1024 bytes
  // give 3071 / 1024 = 2 blocks, so page 4; blocks of 1536 give 3583 / 1536 = 2 blocks, so page 6,
  // with pages 4 and 5 left unused.
  std::uint32_t next = (kMdxHeaderBytes + h.blockBytes - 1) / h.blockBytes * step;
  for (std::size_t i = 0; i < tags.size(); ++i) {
    TagHeader& th = headers[i];
    entries[i].headerPage = next;
    next += step;
    const NodeShape shape{false, h.blockBytes, th.keyLength, th.entryLength, th.maxKeys};
    th.root = buildTree(tags[i], shape, FileKind::kMdx, next, out);
    // The page count as of this tag, so an earlier tag records a smaller number than the final
    // h.pages.
    th.pages = next;
    out.write(static_cast<std::uint64_t>(entries[i].headerPage) * kPage, encodeTagHeader(th, h.blockBytes));
  }
  h.pages = next;
  out.write(0, encodeMdxHeader(h, entries));
  out.flush();
  replacement.finish(true);
  replacement.putInPlace("the index");
}

}  // namespace kuvo::table::mdx
