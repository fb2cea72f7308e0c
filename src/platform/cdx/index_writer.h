// Writes a whole new FoxPro index file from each tag's entries, as FoxPro
// lays one out: a compound .cdx (file header and tag directory at 0 and
// 1024, then each tag's 1024-byte header followed by its nodes), a compact
// .idx (header, then nodes) or a standard .idx (512-byte header, then
// nodes). Free lists are empty and change counters 0. The file is written
// beside its target and put in place whole (file_replacement.h), in
// bounded memory whatever the number of entries.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cdx/index_file.h"
#include "platform/files/db_file.h"

namespace kuvo::table::cdx {

struct TagDefinition {
  std::string name;  // a .cdx tag's name: 1 to 10 letters, digits or _
  std::string keyExpression;
  std::string forExpression;  // empty: every record
  std::uint16_t keyLength = 0;
  bool characterKeys = true;
  bool unique = false;     // the first record of each key only
  bool candidate = false;  // marked as a candidate key (entries must not repeat a key)
  bool descending = false;

  using Emit = std::function<void(std::string_view key, std::uint32_t recno)>;
  // Emits the tag's entries in the tag's order (tag_order.h): the records
  // its FOR condition keeps, keys already encoded.
  std::function<void(const Emit& emit)> entries;
};

// Writes `path` anew as an index of `kind` with `tags` (exactly one for an
// .idx); a .cdx is marked structural when `structural`. Throws
// std::invalid_argument for a definition the format cannot hold (a name,
// a key length, entries out of order), StoreRefused when a candidate tag
// would hold a key twice, and the engine's errors (IoError...) when the
// file cannot be written; the target is then untouched.
void writeIndexFile(Environment& env, const std::string& path, FileKind kind, const std::vector<TagDefinition>& tags,
                    bool structural = true);

// Adds the tag `definition` to the open compound `file` (opened for writing), or
// builds it anew when the file has a tag of that name. The new tag's
// header and nodes go past the end of the file; then the directory takes
// its name (or its new header offset) under the change journal, so a kill
// at any write leaves the old file (once recovered: the new tag's nodes
// cut off) or the new one. The old build of a rebuilt tag stays in the
// file unused, as FoxPro leaves old ones. Throws like writeIndexFile.
void writeTag(IndexFile& file, const TagDefinition& definition);

// The header a new tag of `definition` gets (root and counters left 0).
IndexHeader newTagHeader(const TagDefinition& definition, Layout layout);

}  // namespace kuvo::table::cdx
