// An open dBASE index file: an .ndx (one tag, named after the file) or an
// .mdx (the tags of its tag table). It lists the tags with what their
// headers say and reads their nodes, checked, through a small cache;
// sequential reads (a whole walk of a built tag, whose leaves lie mostly
// one after another) are served from one read-ahead window.
//
// Every file operation goes through the Environment. A broken file gives
// NotATable, TruncatedFile or CorruptFile, never a crash or a hang.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/files/db_file.h"
#include "platform/mdx/dbase_key.h"
#include "platform/mdx/mdx_format.h"
#include "platform/mdx/ndx_format.h"
#include "platform/mdx/tree_node.h"

namespace kuvo::table::mdx {

enum class FileKind { kNdx, kMdx };

struct TagInfo {
  std::string name;             // upper case; an .ndx's file name without extension
  char type = 'C';              // 'C', 'N' (or 'F'), 'D'
  KeyForm form = KeyForm::kCharacter;
  NodeShape shape;
  std::uint32_t root = 0;       // the root's block (.ndx) or page (.mdx)
  bool unique = false;
  bool descending = false;
  std::string keyExpression;
  std::string forExpression;
  std::uint32_t headerPage = 0; // .mdx: the page of the tag's header; 0 for an .ndx
  std::size_t tableSlot = 0;    // .mdx: the tag's entry in the tag table
};

class IndexFile {
 public:
  // Throws FileNotFound, NotATable, TruncatedFile, CorruptFile. The kind
  // comes from the extension (.mdx, else .ndx).
  static std::unique_ptr<IndexFile> open(const std::string& path, Environment& env,
                                         DbFile::Mode mode = DbFile::Mode::kReadOnly);

  FileKind kind() const { return kind_; }
  const std::string& path() const { return file_.path(); }
  const std::vector<TagInfo>& tags() const { return tags_; }
  std::optional<std::size_t> findTag(std::string_view name) const;
  // .ndx: the header as read; .mdx: the file header with its tag table.
  const NdxHeader& ndxHeader() const { return ndxHeader_; }
  const MdxHeader& mdxHeader() const { return mdxHeader_; }
  const std::vector<TagEntry>& tagTable() const { return tagTable_; }
  const TagHeader& tagHeader(std::size_t tag) const { return tagHeaders_.at(tag); }

  // The node `number` of tag `tag`. Throws CorruptFile (a number outside
  // the file, a damaged node) or TruncatedFile.
  std::shared_ptr<const TreeNode> node(const TagInfo& tag, std::uint32_t number) const;
  // True when `number` may name a node of `tag` in this file.
  bool nodeNumberValid(const TagInfo& tag, std::uint32_t number) const;
  std::string bytesAt(std::uint64_t offset, std::uint32_t length) const;

  std::uint64_t size() const { return size_; }
  DbFile& file() { return file_; }
  Environment& environment() const { return file_.environment(); }
  // Reads the headers again and forgets every cached node.
  void reload();

 private:
  explicit IndexFile(DbFile file) : file_(std::move(file)) {}
  void load();

  DbFile file_;
  FileKind kind_ = FileKind::kNdx;
  std::uint64_t size_ = 0;
  NdxHeader ndxHeader_;
  MdxHeader mdxHeader_;
  std::vector<TagEntry> tagTable_;
  std::vector<TagHeader> tagHeaders_;
  std::vector<TagInfo> tags_;
  mutable std::unordered_map<std::uint64_t, std::shared_ptr<const TreeNode>> nodes_;
  mutable std::uint64_t windowStart_ = 0;
  mutable std::string window_;
};

// The key form of a tag: character keys, doubles (.ndx numbers and dates,
// .mdx dates) or BCD (.mdx numbers).
KeyForm formOf(FileKind kind, char type);

}  // namespace kuvo::table::mdx
