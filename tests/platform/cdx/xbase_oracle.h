// XBase::Index (Debian libdbd-xbase-perl) as the independent reader of
// FoxPro index files: what it lists for one tag, entry by entry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kuvo::testing {

// (key bytes in lower-case hex, record number) as XBase::Index walks the
// tag `tag` of `path` (ignored for an .idx); `character` picks how it
// compares keys. nullopt when perl or its XBase::Index is missing.
// XBase::Index cuts the trailing blanks of character keys.
std::optional<std::vector<std::pair<std::string, std::uint32_t>>> xbaseEntries(const std::string& path,
                                                                                const std::string& tag,
                                                                                bool character);

std::string hexOf(const std::string& bytes);

}  // namespace kuvo::testing
