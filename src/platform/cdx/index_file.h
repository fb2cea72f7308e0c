// An open FoxPro index file: a compound .cdx (a tag directory, itself a
// compact tree whose keys are tag names and whose record numbers are the
// offsets of the tags' headers), a compact .idx or a standard .idx (one
// tag each). It lists the tags and reads their nodes, checked, through a
// small cache; sequential reads (a whole walk of a built tag, whose leaves
// lie one after another) are served from one read-ahead window.
//
// Every file operation goes through the Environment. A broken file gives
// NotATable, TruncatedFile or CorruptFile, never a crash or a hang: every
// loop over the file's structures is bounded by its size.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/cdx/cdx_format.h"
#include "platform/cdx/cdx_node.h"
#include "platform/files/db_file.h"

namespace kuvo::table::cdx {

enum class FileKind { kCompound, kCompactIdx, kStandardIdx };

struct TagInfo {
  std::string name;               // upper case; an .idx's file name without extension
  std::uint32_t headerOffset = 0; // 0 for an .idx: its header is the file's
  IndexHeader header;
  bool characterKeys = true;      // the pad of trimmed keys (see cdx_node.h)

  KeyShape shape() const { return {header.layout, header.keyLength, characterKeys}; }
  bool descending() const { return header.descending; }
  bool unique() const { return header.unique(); }
  bool candidate() const { return header.candidate(); }
};

class IndexFile {
 public:
  // Throws FileNotFound, NotATable, TruncatedFile, CorruptFile.
  static std::unique_ptr<IndexFile> open(const std::string& path, Environment& env, DbFile::Mode mode = DbFile::Mode::kReadOnly);

  FileKind kind() const { return kind_; }
  const std::string& path() const { return file_.path(); }
  // The header at offset 0: the tag directory's for a .cdx, the tag's for an .idx.
  const IndexHeader& fileHeader() const { return fileHeader_; }
  const std::vector<TagInfo>& tags() const { return tags_; }
  // The tag called `name` (any case), or nullopt.
  std::optional<std::size_t> findTag(std::string_view name) const;
  // Which pad a tag's trimmed keys take: blanks (character keys, the
  // default) or zero bytes. The file does not say; the table does.
  void setCharacterKeys(std::size_t tag, bool character);

  // The node at `offset`, decoded for `shape`. Throws CorruptFile (an offset
  // outside the file or off a node boundary, a damaged node) or
  // TruncatedFile. The node stays valid for as long as its holder keeps it.
  std::shared_ptr<const Node> node(std::uint32_t offset, const KeyShape& shape) const;
  // The raw 512 (or `length`) bytes at `offset`, through the read-ahead window.
  std::string bytesAt(std::uint32_t offset, std::uint32_t length = kNodeSize) const;

  std::uint64_t size() const { return size_; }
  DbFile& file() { return file_; }
  Environment& environment() const { return file_.environment(); }
  // Reads the headers and the directory again and forgets every cached
  // node: after this program or another changed the file.
  void reload();

 private:
  explicit IndexFile(DbFile file) : file_(std::move(file)) {}
  void load();
  void readDirectory();

  DbFile file_;
  FileKind kind_ = FileKind::kCompound;
  std::uint64_t size_ = 0;
  IndexHeader fileHeader_;
  std::vector<TagInfo> tags_;
  mutable std::unordered_map<std::uint32_t, std::shared_ptr<const Node>> nodes_;
  mutable std::uint64_t windowStart_ = 0;
  mutable std::string window_;
};

// The directory's own shape (a compact tree of 10-byte tag names).
KeyShape directoryShape();

}  // namespace kuvo::table::cdx
