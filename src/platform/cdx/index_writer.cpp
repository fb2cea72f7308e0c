// Whole-file index writes; see index_writer.h.
#include "platform/cdx/index_writer.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "platform/cdx/change_journal.h"
#include "platform/cdx/tag_editor.h"
#include "platform/cdx/tree_builder.h"
#include "platform/files/errors.h"
#include "platform/files/file_replacement.h"

namespace kuvo::table::cdx {
namespace {

// Node writes, gathered while they run on one after another.
class NodeOutput {
 public:
  explicit NodeOutput(DbFile& file) : file_(file) {}
  // Bytes that continue the pending run are joined to it; a jump in offset writes the run out
  // first. Nodes at 2560 and 3072 make one write, and a header at 1536 after them starts another.
  // Nothing is flushed on destruction, so the user of this class must end with flush().
  void write(std::uint32_t offset, const std::string& bytes) {
    if (!pending_.empty() && offset != pendingStart_ + pending_.size()) flush();
    if (pending_.empty()) pendingStart_ = offset;
    pending_ += bytes;
    if (pending_.size() >= kBatch) flush();
  }
  void flush() {
    if (!pending_.empty()) file_.writeAt(pendingStart_, pending_.data(), pending_.size());
    pending_.clear();
  }

 private:
  static constexpr std::size_t kBatch = 256 * 1024;
  DbFile& file_;
  std::uint64_t pendingStart_ = 0;
  std::string pending_;
};

void checkName(const std::string& name) {
  if (name.empty() || name.size() > kDirectoryKeyLength)
    throw std::invalid_argument("a tag name needs 1 to 10 characters: \"" + name + "\"");
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
      throw std::invalid_argument("a tag name holds letters, digits and _ only: \"" + name + "\"");
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Builds one tag's tree with nodes from `next` on; returns its root.
std::uint32_t buildTree(const TagDefinition& definition, Layout layout, std::uint32_t& next, NodeOutput& out) {
  const TagOrder order(definition.descending, KeyShape{layout, definition.keyLength, definition.characterKeys});
  // `next` moves 512 bytes for each node handed out, so after the build it is the first free
  // offset, where the caller puts what follows.
  TreeBuilder builder(
      order, definition.unique, [&] { const std::uint32_t at = next; next += kNodeSize; return at; },
      [&](std::uint32_t offset, const std::string& bytes) { out.write(offset, bytes); });
  std::string previous;
  std::uint32_t previousRecno = 0;
  if (definition.entries)
    definition.entries([&](std::string_view key, std::uint32_t recno) {
      // Entries arrive in the tag's order, so equal keys are neighbours and a look at the one
      // before is enough: (A, 3) followed by (A, 7) is refused. previousRecno 0 stands for no
      // entry yet.
      if (definition.candidate && previousRecno != 0 && key == previous)
        throw StoreRefused("the candidate tag " + definition.name + " would hold one key for records " +
                           std::to_string(previousRecno) + " and " + std::to_string(recno));
      previous.assign(key);
      previousRecno = recno;
      builder.add(key, recno);
    });
  return builder.finish();
}

// The form in which the directory is sorted and searched: "Price" becomes "PRICE" and five blanks,
// ten bytes in all.
std::string directoryKey(const std::string& name) {
  std::string key = upper(name);
  key.resize(kDirectoryKeyLength, ' ');
  return key;
}

}  // namespace

IndexHeader newTagHeader(const TagDefinition& definition, Layout layout) {
  const std::uint16_t limit = layout == Layout::kStandard ? kMaxIdxKey : kMaxCompoundKey;
  if (definition.keyLength == 0 || definition.keyLength > limit)
    throw std::invalid_argument("an index key of " + std::to_string(definition.keyLength) + " bytes is beyond the format's " +
                                std::to_string(limit));
  if (layout == Layout::kStandard && definition.descending)
    throw std::invalid_argument("a standard .idx has no descending order");
  IndexHeader h;
  h.layout = layout;
  h.keyLength = definition.keyLength;
  h.options = layout == Layout::kCompact ? option::kCompact : 0;
  if (definition.unique) h.options |= option::kUnique;
  if (definition.candidate) h.options |= option::kCandidate;
  if (!definition.forExpression.empty()) h.options |= option::kForClause;
  h.signature = layout == Layout::kCompact ? 1 : 0;
  // An empty free list is written as 0 in the compact layout and as kNoNode in the standard one.
  h.freeList = layout == Layout::kCompact ? 0 : kNoNode;
  h.descending = definition.descending;
  h.keyExpression = definition.keyExpression;
  h.forExpression = definition.forExpression;
  return h;
}

void writeIndexFile(Environment& env, const std::string& path, FileKind kind, const std::vector<TagDefinition>& tags,
                    bool structural) {
  if (kind != FileKind::kCompound && tags.size() != 1) throw std::invalid_argument("an .idx file holds one tag");
  const Layout layout = kind == FileKind::kStandardIdx ? Layout::kStandard : Layout::kCompact;
  std::vector<IndexHeader> headers;
  for (const TagDefinition& definition : tags) headers.push_back(newTagHeader(definition, layout));  // checks before any write

  unsigned mode = 0644;
  if (auto existing = env.infoAt(path)) mode = newFileMode(*existing);
  FileReplacement replacement(env, path, "index", mode);
  DbFile& file = replacement.file();
  NodeOutput out(file);

  if (kind != FileKind::kCompound) {
    IndexHeader& h = headers[0];
    // Nodes start right after the header, which is written last because its root is known only
    // when the tree is built.
    std::uint32_t next = h.size();
    h.root = buildTree(tags[0], layout, next, out);
    if (layout == Layout::kStandard) h.counter = next;  // a standard header's end of file
    out.write(0, encodeHeader(h));
    out.flush();
  } else {
    std::set<std::string> names;
    for (const TagDefinition& definition : tags) {
      checkName(definition.name);
      if (!names.insert(upper(definition.name)).second) throw std::invalid_argument("two tags called " + upper(definition.name));
    }
    // 0: the file header, 1024: the directory's first node; the tags after.
    std::uint32_t next = kCompactHeaderSize + kNodeSize;
    std::vector<std::pair<std::string, std::uint32_t>> directory;
    for (std::size_t i = 0; i < tags.size(); ++i) {
      // The header's place is reserved before the tree is built and filled in after. The first tag
      // has its header at 1536 and its nodes from 2560; if its tree takes three nodes, the second
      // tag's header lands at 2560 + 1536 = 4096.
      const std::uint32_t headerAt = next;
      next += kCompactHeaderSize;
      headers[i].root = buildTree(tags[i], layout, next, out);
      out.write(headerAt, encodeHeader(headers[i]));
      directory.emplace_back(directoryKey(tags[i].name), headerAt);
    }
    // The tags come in the caller's order, but TreeBuilder needs its entries in key order.
    std::sort(directory.begin(), directory.end());
    bool first = true;
    TreeBuilder dir(
        TagOrder(false, directoryShape()), false,
        [&] {
          // The first node asked for takes the place reserved at 1024. Should the directory need
          // more nodes, they go behind the last tag, as the tags' places are fixed by then.
          if (first) {
            first = false;
            return kCompactHeaderSize;
          }
          const std::uint32_t at = next;
          next += kNodeSize;
          return at;
        },
        [&](std::uint32_t offset, const std::string& bytes) { out.write(offset, bytes); });
    for (const auto& [name, at] : directory) dir.add(name, at);
    IndexHeader fileHeader;
    fileHeader.layout = Layout::kCompact;
    fileHeader.root = dir.finish();
    fileHeader.keyLength = kDirectoryKeyLength;
    fileHeader.options = static_cast<std::uint8_t>(option::kCompact | option::kCompound | (structural ? option::kStructural : 0));
    out.write(0, encodeHeader(fileHeader));
    out.flush();
  }
  // The target stays as it was until putInPlace(), so an exception thrown earlier leaves it alone.
  replacement.finish(true);
  replacement.putInPlace("the new index");
}

// Works in two stages: the new header and nodes are appended past the end, then a journaled change
// makes the directory point at them.
void writeTag(IndexFile& file, const TagDefinition& definition) {
  if (file.kind() != FileKind::kCompound) throw std::invalid_argument("only a .cdx file holds several tags");
  checkName(definition.name);
  IndexHeader header = newTagHeader(definition, Layout::kCompact);
  const std::uint64_t oldSize = file.size();
  // Rounds up to a node boundary: an old size of 5000 gives 5511 / 512 = 10 nodes, so 5120.
  const std::uint64_t start = (oldSize + kNodeSize - 1) / kNodeSize * kNodeSize;
  DbFile& out = file.file();
  try {
    // The new tag past the end: nothing names it yet, so a kill here
    // leaves only unused bytes at the end.
    NodeOutput nodes(out);
    std::uint32_t next = static_cast<std::uint32_t>(start) + kCompactHeaderSize;
    header.root = buildTree(definition, Layout::kCompact, next, nodes);
    nodes.write(static_cast<std::uint32_t>(start), encodeHeader(header));
    nodes.flush();
  } catch (...) {
    // Cuts the file back to its old length. A failed truncation is swallowed so that the caller
    // sees the error that stopped the build.
    try {
      out.truncate(oldSize);
    } catch (const TableError&) {
    }
    throw;
  }
  // The editor places new directory nodes from file.size() on, so it must see the size with the
  // new tag included, or those nodes would land on top of the tag.
  file.reload();
  TagEditor directory(file, directoryTree(file));
  const std::string key = directoryKey(definition.name);
  // remove() matches key and record number together, so the old entry is named with the header
  // offset stored in it. It goes before the insert, so the directory doesn't hold the name twice.
  if (const auto old = file.findTag(definition.name)) directory.remove(key, file.tags()[*old].headerOffset);
  directory.insert(key, static_cast<std::uint32_t>(start));
  ChangeSet changes = directory.changes();
  changes.sizeBefore = oldSize;  // an undo cuts the new tag off too
  try {
    applyChange(out, changes);
  } catch (...) {
    // The change may have been applied in part, so the state in memory is read afresh before the
    // error goes on.
    file.reload();
    throw;
  }
  file.reload();
}

}  // namespace kuvo::table::cdx
