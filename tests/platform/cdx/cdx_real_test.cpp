// The four real Visual FoxPro .cdx files: their tag directories and
// headers as Visual FoxPro wrote them, and every tag's entries, key for
// key, as XBase::Index reads them; the cursor's moves and seeks over them.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/cdx/index_file.h"
#include "platform/cdx/tag_cursor.h"
#include "platform/cdx/xbase_oracle.h"

namespace kuvo::table::cdx {
namespace {

std::string fixture(const std::string& name) { return std::string(KUVO2_SOURCE_DIR) + "/tests/fixtures/real-cdx/" + name; }

// What one tag is expected to hold. The character flag is handed to the readers by the tests,
// while the other values are checked against what the file yields.
struct RealTag {
  const char* file;
  const char* tag;
  const char* expression;
  std::uint16_t keyLength;
  bool character;
  bool candidate;
  std::size_t entries;
};

// Each test that loops over this table opens the file anew for every row, so nothing set for one
// tag carries over to the next.
const RealTag kRealTags[] = {
    {"calls.CDX", "CALL_ID", "call_id", 4, false, true, 16},
    {"calls.CDX", "CONTACT_ID", "contact_id", 4, false, false, 16},
    {"contacts.CDX", "CONTACT_ID", "contact_id", 4, false, true, 5},
    {"contacts.CDX", "TYPE_ID", "contact_type_id", 4, false, false, 5},
    {"setup.CDX", "KEY_NAME", "key_name", 50, true, true, 3},
    {"types.CDX", "TYPE_ID", "contact_type_id", 4, false, true, 2},
};

// Copies the entries out in cursor order, which the tests take as the reference for moves and
// seeks. The callback returns true to keep the walk going to the end.
std::vector<std::pair<std::string, std::uint32_t>> walkOf(const IndexFile& file, const TagInfo& tag) {
  std::vector<std::pair<std::string, std::uint32_t>> out;
  TagCursor cursor(file, tag);
  cursor.walk([&](const std::string& key, std::uint32_t recno) {
    out.emplace_back(key, recno);
    return true;
  });
  return out;
}

// XBase::Index gives character keys without their trailing blanks, while the walk gives them at
// full key length. A key of blanks alone becomes empty.
std::string trimBlanks(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST(CdxRealFiles, DirectoryAndHeadersAreReadAsVisualFoxProWroteThem) {
  auto file = IndexFile::open(fixture("calls.CDX"), system::systemEnvironment());
  EXPECT_EQ(file->kind(), FileKind::kCompound);
  const IndexHeader& h = file->fileHeader();
  EXPECT_EQ(h.keyLength, 10);
  EXPECT_EQ(h.options, 0xE0);
  EXPECT_EQ(h.root, 1024u);
  EXPECT_FALSE(h.hasFreeNodes());
  ASSERT_EQ(file->tags().size(), 2u);
  EXPECT_EQ(file->tags()[0].name, "CALL_ID");
  EXPECT_EQ(file->tags()[0].headerOffset, 0x600u);
  EXPECT_EQ(file->tags()[1].name, "CONTACT_ID");
  EXPECT_EQ(file->tags()[1].headerOffset, 0x1200u);  // not the orphan at 0xC00
  for (const RealTag& t : kRealTags) {
    SCOPED_TRACE(std::string(t.file) + " " + t.tag);
    auto f = IndexFile::open(fixture(t.file), system::systemEnvironment());
    const auto index = f->findTag(t.tag);
    // Stops here if the tag is not found, since the optional is dereferenced next.
    ASSERT_TRUE(index);
    const TagInfo& tag = f->tags()[*index];
    EXPECT_EQ(tag.header.keyExpression, t.expression);
    EXPECT_EQ(tag.header.forExpression, "");
    EXPECT_EQ(tag.header.keyLength, t.keyLength);
    EXPECT_EQ(tag.candidate(), t.candidate);
    EXPECT_FALSE(tag.unique());
    EXPECT_FALSE(tag.descending());
    // The same bytes come back from encoding what was decoded.
    EXPECT_EQ(encodeHeader(tag.header), tag.header.raw);
  }
}

TEST(CdxRealFiles, EveryTagListsWhatXBaseIndexLists) {
  for (const RealTag& t : kRealTags) {
    SCOPED_TRACE(std::string(t.file) + " " + t.tag);
    auto file = IndexFile::open(fixture(t.file), system::systemEnvironment());
    const std::size_t index = *file->findTag(t.tag);
    // Set before the walk, and the same flag goes to XBase::Index below, so that both readers take
    // the keys as the same kind.
    file->setCharacterKeys(index, t.character);
    const auto ours = walkOf(*file, file->tags()[index]);
    // Checked before the skip, so the first tag's count is tested even where perl's module is
    // absent.
    EXPECT_EQ(ours.size(), t.entries);
    const auto theirs = testing::xbaseEntries(fixture(t.file), t.tag, t.character);
    // Leaves the whole test, not just this row: without the module the later tags are not walked
    // here.
    if (!theirs) GTEST_SKIP() << "perl's XBase::Index (libdbd-xbase-perl) is not installed";
    // Must hold before the loop, which indexes both lists by the same position.
    ASSERT_EQ(ours.size(), theirs->size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
      // Only character keys are trimmed. In a binary key a last byte of 0x20 is data: the integer
      // 32 is 80 00 00 20 and would lose its end.
      EXPECT_EQ(testing::hexOf(t.character ? trimBlanks(ours[i].first) : ours[i].first), (*theirs)[i].first) << i;
      EXPECT_EQ(ours[i].second, (*theirs)[i].second) << i;
    }
  }
}

TEST(CdxRealFiles, KeysAreTheDocumentedForms) {
  auto file = IndexFile::open(fixture("calls.CDX"), system::systemEnvironment());
  const auto entries = walkOf(*file, file->tags()[0]);
  ASSERT_FALSE(entries.empty());
  // The length 4 is needed, as the literal would otherwise end at its first zero byte.
  EXPECT_EQ(entries[0].first, std::string("\x80\x00\x00\x01", 4));  // the integer 1, sign bit flipped
  auto setup = IndexFile::open(fixture("setup.CDX"), system::systemEnvironment());
  const auto names = walkOf(*setup, setup->tags()[0]);
  ASSERT_EQ(names.size(), 3u);
  // Keys come back padded to the tag's 50 bytes: 5 letters and 45 blanks here, 13 characters and
  // 37 blanks below.
  EXPECT_EQ(names[0].first, "CALLS" + std::string(45, ' '));
  EXPECT_EQ(names[2].first, "CONTACT_TYPES" + std::string(37, ' '));
}

TEST(CdxRealFiles, CursorMovesAndSeeksAgreeWithTheWalk) {
  for (const RealTag& t : kRealTags) {
    SCOPED_TRACE(std::string(t.file) + " " + t.tag);
    auto file = IndexFile::open(fixture(t.file), system::systemEnvironment());
    const std::size_t index = *file->findTag(t.tag);
    file->setCharacterKeys(index, t.character);
    const TagInfo& tag = file->tags()[index];
    const auto entries = walkOf(*file, tag);
    TagCursor cursor(*file, tag);
    // Backwards from the bottom: the walk reversed.
    ASSERT_TRUE(cursor.bottom());
    // The index is unsigned, so it is tested before it is lowered; five entries give 4 down to 0
    // and the loop ends without wrapping.
    for (std::size_t i = entries.size(); i-- > 0;) {
      EXPECT_EQ(cursor.key(), entries[i].first);
      EXPECT_EQ(cursor.recno(), entries[i].second);
      // The move succeeds from every entry but the first, where i is 0.
      EXPECT_EQ(cursor.prev(), i > 0);
    }
    EXPECT_EQ(cursor.recno(), entries[0].second);  // a failed move stays
    // One cursor serves all the seeks, so each must work from wherever the last one left it.
    for (const auto& [key, recno] : entries) {
      ASSERT_TRUE(cursor.seekEntry(key, recno));
      EXPECT_EQ(cursor.recno(), recno);
      // Seeks by key alone, so among equal keys it may land on another record than the exact seek
      // above.
      ASSERT_TRUE(cursor.seekLowerBound(key));
      EXPECT_EQ(cursor.key(), key);
      // The first of equal keys.
      const auto first = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == key; });
      EXPECT_EQ(cursor.recno(), first->second);
    }
    // The key exists but not with this record number, so an exact seek has to compare both.
    EXPECT_FALSE(cursor.seekEntry(entries.back().first, 999999));
    // A key of FF bytes lies above the last entry, so there is no position to land on and the seek
    // reports false.
    EXPECT_FALSE(cursor.seekLowerBound(std::string(t.keyLength, '\xff')));
  }
}

}  // namespace
}  // namespace kuvo::table::cdx
