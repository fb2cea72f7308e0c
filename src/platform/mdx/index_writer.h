// Writes a whole new dBASE index file from each tag's entries: an .ndx
// (header block, then the nodes) or an .mdx (file header and tag table in
// pages 0-3, then for each tag its header block followed by its nodes).
// No block is free. The file is written beside its target and put in
// place whole (file_replacement.h), in bounded memory whatever the number
// of entries.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/db_file.h"

namespace kuvo::table::mdx {

struct TagDefinition {
  std::string name;           // an .mdx tag's name: 1 to 10 letters, digits or _
  std::string keyExpression;
  std::string forExpression;  // .mdx only; empty: every record
  char type = 'C';            // 'C', 'N' or 'D'
  std::uint16_t keyLength = 0;  // character keys; N and D take their form's
  bool unique = false;
  bool descending = false;    // .mdx only
  bool field = false;         // the key is a plain field (.mdx tag table)

  using Emit = std::function<void(std::string_view key, std::uint32_t recno)>;
  // Emits the tag's entries in the tag's order (tag_order.h), keys encoded
  // (dbase_key.h): the records its FOR condition keeps.
  std::function<void(const Emit& emit)> entries;
};

// Writes `path` anew as an .ndx of `tag`. Throws std::invalid_argument
// for a definition the format cannot hold (a FOR condition, descending
// order, a key length, entries out of order) and the engine's errors
// (IoError...) when the file cannot be written; the target is then
// untouched.
void writeNdxFile(Environment& env, const std::string& path, const TagDefinition& tag);

// Writes `path` anew as an .mdx of `tags` for the table `tableName`,
// marked production when `production`, with nodes of `pagesPerBlock`
// pages of 512 bytes (dBASE's default 2; 1 to 32). Throws like
// writeNdxFile.
void writeMdxFile(Environment& env, const std::string& path, const std::string& tableName,
                  const std::vector<TagDefinition>& tags, bool production = true, std::uint16_t pagesPerBlock = 2);

}  // namespace kuvo::table::mdx
