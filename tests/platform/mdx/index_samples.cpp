// Helpers of the dBASE index tests; see index_samples.h.
#include "platform/mdx/index_samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

#include "platform/cdx/xbase_oracle.h"
#include "platform/mdx/dbase_oracle.h"
#include "platform/mdx/tag_cursor.h"

namespace kuvo::table::mdx {

Entries sortedFor(Entries raw, const TagOrder& order, bool unique) {
  std::sort(raw.begin(), raw.end(),
            [&](const auto& a, const auto& b) { return order.compare(a.first, a.second, b.first, b.second) < 0; });
  if (unique)
    raw.erase(std::unique(raw.begin(), raw.end(),
                          [&](const auto& a, const auto& b) { return order.compareKeys(a.first, b.first) == 0; }),
              raw.end());
  return raw;
}

TagDefinition definitionOf(const std::string& name, char type, std::uint16_t keyLength, const Entries& sorted) {
  TagDefinition d;
  d.name = name;
  d.keyExpression = "f_" + name;
  d.type = type;
  d.keyLength = keyLength;
  d.entries = [sorted](const TagDefinition::Emit& emit) {
    for (const auto& [key, recno] : sorted) emit(key, recno);
  };
  return d;
}

Entries walked(const IndexFile& file, std::size_t tag) {
  Entries out;
  TagCursor cursor(file, file.tags()[tag]);
  cursor.walk([&](const std::string& key, std::uint32_t recno) {
    out.emplace_back(key, recno);
    return true;
  });
  return out;
}

void expectXBaseLists(const std::string& path, const std::string& tag, const Entries& want, bool ndxNumbers) {
  const auto theirs = testing::dbaseEntries(path, tag);
  if (!theirs) {
    std::cout << "XBase::Index (libdbd-xbase-perl) is missing: not compared\n";
    return;
  }
  ASSERT_EQ(theirs->size(), want.size()) << tag;
  for (std::size_t i = 0; i < want.size(); ++i) {
    const std::string key = ndxNumbers ? testing::numberText(doubleOfKey(want[i].first)) : testing::hexOf(want[i].first);
    ASSERT_EQ((*theirs)[i].first, key) << tag << " entry " << i;
    ASSERT_EQ((*theirs)[i].second, want[i].second) << tag << " entry " << i;
  }
}

std::string textKey(int n, std::uint16_t length) {
  std::string k = "KEY" + std::to_string(n) + "-";
  for (unsigned h = static_cast<unsigned>(n) * 2654435761u; k.size() < 24; h = h * 1103515245u + 12345u)
    k += static_cast<char>('A' + (h >> 16) % 26);
  k.resize(length, ' ');
  return k;
}

}  // namespace kuvo::table::mdx
