// Helpers of the dBASE index tests: entries sorted in a tag's order, tag
// definitions over them, what our cursor walks, and the comparison with
// XBase::Index's listing.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/mdx/index_file.h"
#include "platform/mdx/index_writer.h"
#include "platform/mdx/tag_order.h"

namespace kuvo::table::mdx {

using Entries = std::vector<std::pair<std::string, std::uint32_t>>;

// `raw` sorted by `order`, with only the first record of each key when unique.
Entries sortedFor(Entries raw, const TagOrder& order, bool unique);
// A definition emitting `sorted`.
TagDefinition definitionOf(const std::string& name, char type, std::uint16_t keyLength, const Entries& sorted);
Entries walked(const IndexFile& file, std::size_t tag);
// XBase::Index lists `want` for `tag` of `path` (keys as dbaseEntries
// prints them: decoded numbers for a numeric .ndx, else hex).
void expectXBaseLists(const std::string& path, const std::string& tag, const Entries& want, bool ndxNumbers);
// A character key made of `n`: a varied text, blank-padded.
std::string textKey(int n, std::uint16_t length);

}  // namespace kuvo::table::mdx
