// XBase::Index (Debian libdbd-xbase-perl) as the independent reader of
// dBASE index files: what it lists for one tag, entry by entry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kuvo::testing {

// (key, record number) as XBase::Index walks `path` (tag `tag` of an
// .mdx): the key in lower-case hex, or for a numeric or date .ndx the
// number it decodes, printed with 17 significant digits. nullopt when perl
// or its XBase::Index is missing.
std::optional<std::vector<std::pair<std::string, std::uint32_t>>> dbaseEntries(const std::string& path,
                                                                                const std::string& tag = "");

// `value` printed as dbaseEntries prints a decoded number.
std::string numberText(double value);

}  // namespace kuvo::testing
