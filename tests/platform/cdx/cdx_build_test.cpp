// Built index files: trees of several levels for keys of every type, FOR,
// UNIQUE, candidate and DESCENDING tags, in a .cdx, a compact .idx and a
// standard .idx. Our reader and XBase::Index must both list exactly a sort
// of the entries in the tag's order.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "platform/cdx/cdx_check.h"
#include "platform/cdx/cdx_key.h"
#include "platform/cdx/index_file.h"
#include "platform/cdx/index_writer.h"
#include "platform/cdx/tag_cursor.h"
#include "platform/cdx/xbase_oracle.h"
#include "platform/files/errors.h"
#include "support/table_files.h"

namespace kuvo::table::cdx {
namespace {

using Entries = std::vector<std::pair<std::string, std::uint32_t>>;

// What a tag must list: `raw` sorted by the tag's order, with only the
// first record of each key when unique.
Entries expected(Entries raw, bool descending, bool unique) {
  const TagOrder order(descending, KeyShape{});
  std::sort(raw.begin(), raw.end(),
            [&](const auto& a, const auto& b) { return order.compare(a.first, a.second, b.first, b.second) < 0; });
  if (unique)
    raw.erase(std::unique(raw.begin(), raw.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
              raw.end());
  return raw;
}

TagDefinition definitionOf(const std::string& name, const KeyForm& form, const Entries& sorted) {
  TagDefinition definition;
  definition.name = name;
  definition.keyExpression = "f_" + name;
  definition.keyLength = form.length();
  definition.characterKeys = form.character();
  definition.entries = [sorted](const TagDefinition::Emit& emit) {
    for (const auto& [key, recno] : sorted) emit(key, recno);
  };
  return definition;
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

// XBase::Index gives a compact leaf's character keys without their
// trailing blanks (`trimmed`), a standard node's keys whole.
void expectXBaseAgrees(const std::string& path, const std::string& tag, bool character, bool trimmed,
                       const Entries& want) {
  const auto theirs = testing::xbaseEntries(path, tag, character);
  if (!theirs) {
    std::cout << "XBase::Index (libdbd-xbase-perl) is missing: not compared\n";
    return;
  }
  ASSERT_EQ(theirs->size(), want.size()) << tag;
  for (std::size_t i = 0; i < want.size(); ++i) {
    std::string key = want[i].first;
    if (trimmed)
      while (!key.empty() && key.back() == ' ') key.pop_back();
    ASSERT_EQ((*theirs)[i].first, testing::hexOf(key)) << tag << " entry " << i;
    ASSERT_EQ((*theirs)[i].second, want[i].second) << tag << " entry " << i;
  }
}

// Random values of every key type, several records per value so that
// equal keys span nodes.
struct TypedTag {
  const char* name;
  KeyForm form;
  std::function<Value(std::mt19937&)> value;
};

std::vector<TypedTag> typedTags() {
  auto pick = [](std::mt19937& rng, int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  return {
      {"NAME", {KeyType::kCharacter, 24},
       [=](std::mt19937& r) {
         std::string s = "CLIENT " + std::to_string(pick(r, 900));
         if (pick(r, 7) == 0) s = "";  // all blanks
         if (pick(r, 9) == 0) s = "\xC7" + s;  // a byte above 127 sorts last
         return Value::text(s);
       }},
      {"AMOUNT", {KeyType::kNumber},
       [=](std::mt19937& r) { return Value::number((pick(r, 2001) - 1000) / 8.0); }},
      {"BORN", {KeyType::kDate},
       [=](std::mt19937& r) {
         if (pick(r, 20) == 0) return Value::date(0);
         return Value::date(makeDate(1900 + pick(r, 200), 1 + pick(r, 12), 1 + pick(r, 28)));
       }},
      {"ID", {KeyType::kInteger}, [=](std::mt19937& r) { return Value::number(pick(r, 4001) - 2000.0); }},
      {"PRICE", {KeyType::kCurrency},
       [=](std::mt19937& r) { return Value::number(Decimal::ofScaled(pick(r, 200001) - 100000, 4)); }},
      {"PAID", {KeyType::kLogical}, [=](std::mt19937& r) { return Value::logical(pick(r, 2) == 0); }},
      {"NOTE", {KeyType::kCharacter, 10, true},
       [=](std::mt19937& r) { return pick(r, 5) == 0 ? Value() : Value::text("N" + std::to_string(pick(r, 50))); }},
  };
}

TEST(CdxBuild, TagsOfEveryKeyTypeReadBackSortedByUsAndByXBaseIndex) {
  testing::ScratchDir dir;
  const std::string path = dir.path("every.cdx");
  std::mt19937 rng(7);
  const std::vector<TypedTag> types = typedTags();
  std::vector<Entries> sorted;
  for (const TypedTag& t : types) {
    Entries raw;
    for (std::uint32_t recno = 1; recno <= 3000; ++recno) raw.emplace_back(encodeKey(t.form, t.value(rng)), recno);
    sorted.push_back(expected(raw, false, false));
  }
  std::vector<TagDefinition> definitions;
  for (std::size_t i = 0; i < types.size(); ++i) definitions.push_back(definitionOf(types[i].name, types[i].form, sorted[i]));
  writeIndexFile(system::systemEnvironment(), path, FileKind::kCompound, definitions);

  auto file = IndexFile::open(path, system::systemEnvironment());
  ASSERT_EQ(file->tags().size(), types.size());
  for (std::size_t i = 0; i < types.size(); ++i) {
    SCOPED_TRACE(types[i].name);
    const std::size_t tag = *file->findTag(types[i].name);
    file->setCharacterKeys(tag, types[i].form.character());
    EXPECT_EQ(file->tags()[tag].header.keyExpression, std::string("f_") + types[i].name);
    EXPECT_EQ(walked(*file, tag), sorted[i]);
    expectXBaseAgrees(path, types[i].name, types[i].form.character(), types[i].form.character(), sorted[i]);
  }
  // Sorted by value: numbers as numbers, dates as dates, nulls first.
  const Entries& amounts = sorted[1];
  EXPECT_EQ(amounts.front().first, encodeKey(types[1].form, Value::number(-125.0)));
  EXPECT_EQ(amounts.back().first, encodeKey(types[1].form, Value::number(125.0)));
  EXPECT_EQ(sorted[6].front().first, std::string(11, '\0'));  // a null key before every value
}

TEST(CdxBuild, ForUniqueCandidateAndDescendingTags) {
  testing::ScratchDir dir;
  const std::string path = dir.path("kinds.cdx");
  const KeyForm name{KeyType::kCharacter, 12};
  Entries raw;
  for (std::uint32_t recno = 1; recno <= 2500; ++recno)
    raw.emplace_back(encodeKey(name, Value::text("K" + std::to_string(recno % 700))), recno);
  Entries evens;  // FOR MOD(recno, 2) = 0: the caller keeps what the condition keeps
  for (const auto& e : raw)
    if (e.second % 2 == 0) evens.push_back(e);
  Entries distinct;
  for (std::uint32_t recno = 1; recno <= 2500; ++recno)
    distinct.emplace_back(encodeKey(name, Value::text("D" + std::to_string(recno))), recno);

  const Entries forSorted = expected(evens, false, false);
  const Entries uniqueSorted = expected(raw, false, false);  // the builder drops the repeats
  const Entries descSorted = expected(raw, true, false);
  const Entries candSorted = expected(distinct, false, false);
  std::vector<TagDefinition> definitions = {definitionOf("EVENS", name, forSorted), definitionOf("ONCE", name, uniqueSorted),
                                definitionOf("DOWN", name, descSorted), definitionOf("CAND", name, candSorted)};
  definitions[0].forExpression = "MOD(RECNO(), 2) = 0";
  definitions[1].unique = true;
  definitions[2].descending = true;
  definitions[3].candidate = true;
  writeIndexFile(system::systemEnvironment(), path, FileKind::kCompound, definitions);

  auto file = IndexFile::open(path, system::systemEnvironment());
  const TagInfo& evensTag = file->tags()[*file->findTag("EVENS")];
  EXPECT_EQ(evensTag.header.forExpression, "MOD(RECNO(), 2) = 0");
  EXPECT_TRUE(evensTag.header.options & option::kForClause);
  EXPECT_TRUE(file->tags()[*file->findTag("ONCE")].unique());
  EXPECT_TRUE(file->tags()[*file->findTag("DOWN")].descending());
  EXPECT_TRUE(file->tags()[*file->findTag("CAND")].candidate());

  const std::pair<const char*, Entries> want[] = {{"EVENS", forSorted},
                                                  {"ONCE", expected(raw, false, true)},
                                                  {"DOWN", descSorted},
                                                  {"CAND", candSorted}};
  for (const auto& [tag, entries] : want) {
    SCOPED_TRACE(tag);
    EXPECT_EQ(walked(*file, *file->findTag(tag)), entries);
    expectXBaseAgrees(path, tag, true, true, entries);
  }
  EXPECT_EQ(want[1].second.size(), 700u);
  // The descending tag runs from the highest key down, equal keys by record.
  EXPECT_EQ(descSorted.front().first.substr(0, 4), "K99 ");
  EXPECT_LT(descSorted[0].second, descSorted[1].second);
  // Seeks run in the tag's order: the first key not before "K55" going
  // down is the highest one beginning so, and the bottom is the lowest key.
  TagCursor down(*file, file->tags()[*file->findTag("DOWN")]);
  ASSERT_TRUE(down.seekLowerBound("K55"));
  EXPECT_EQ(down.key().substr(0, 4), "K559");
  ASSERT_TRUE(down.seekLowerBound("K5500"));  // below every K55.. key: the next lower one
  EXPECT_EQ(down.key().substr(0, 4), "K550");
  ASSERT_TRUE(down.bottom());
  EXPECT_EQ(down.key().substr(0, 3), "K0 ");
  EXPECT_FALSE(down.seekLowerBound("A"));

  // A candidate tag refuses a key twice, and the old file stays.
  std::vector<TagDefinition> twice = {definitionOf("CAND", name, uniqueSorted)};
  twice[0].candidate = true;
  EXPECT_THROW(writeIndexFile(system::systemEnvironment(), path, FileKind::kCompound, twice), StoreRefused);
  EXPECT_EQ(IndexFile::open(path, system::systemEnvironment())->tags().size(), 4u);
}

TEST(CdxBuild, CompactAndStandardIdxFiles) {
  testing::ScratchDir dir;
  const KeyForm form{KeyType::kCharacter, 30};
  Entries raw;
  for (std::uint32_t recno = 1; recno <= 4000; ++recno)
    raw.emplace_back(encodeKey(form, Value::text("ROW " + std::to_string((recno * 7919) % 1500))), recno);
  const Entries sorted = expected(raw, false, false);
  for (FileKind kind : {FileKind::kCompactIdx, FileKind::kStandardIdx}) {
    const std::string path = dir.path(kind == FileKind::kCompactIdx ? "compact.idx" : "standard.idx");
    SCOPED_TRACE(path);
    writeIndexFile(system::systemEnvironment(), path, kind, {definitionOf("X", form, sorted)});
    auto file = IndexFile::open(path, system::systemEnvironment());
    EXPECT_EQ(file->kind(), kind);
    ASSERT_EQ(file->tags().size(), 1u);
    EXPECT_EQ(file->tags()[0].header.keyExpression, "f_X");
    EXPECT_EQ(walked(*file, 0), sorted);
    // XBase::Index reads every .idx as a standard one; a compact .idx is a
    // .cdx tag's tree, which the tests above compare through its .cdx reader.
    if (kind == FileKind::kStandardIdx) expectXBaseAgrees(path, "", true, false, sorted);
    if (kind == FileKind::kStandardIdx) {
      EXPECT_EQ(file->fileHeader().counter, file->size());  // the header's end of file
      EXPECT_EQ(file->fileHeader().freeList, kNoNode);
    }
  }
}

TEST(CdxBuild, EmptyTagsAndSpecsTheFormatCannotHold) {
  testing::ScratchDir dir;
  const std::string path = dir.path("empty.cdx");
  const KeyForm form{KeyType::kInteger};
  writeIndexFile(system::systemEnvironment(), path, FileKind::kCompound, {definitionOf("NONE", form, {})});
  auto file = IndexFile::open(path, system::systemEnvironment());
  TagCursor cursor(*file, file->tags()[0]);
  EXPECT_FALSE(cursor.top());
  EXPECT_FALSE(cursor.bottom());
  EXPECT_FALSE(cursor.seekLowerBound(""));

  const Entries outOfOrder = {{encodeKey(form, Value::number(2)), 1}, {encodeKey(form, Value::number(1)), 2}};
  const Entries wrongLength = {{"abc", 1}};
  struct Case {
    const char* what;
    TagDefinition definition;
    FileKind kind;
  } cases[] = {
      {"out of order", definitionOf("A", form, outOfOrder), FileKind::kCompound},
      {"key of the wrong length", definitionOf("A", form, wrongLength), FileKind::kCompound},
      {"name too long", definitionOf("ELEVENCHARS", form, {}), FileKind::kCompound},
      {"name with a blank", definitionOf("A B", form, {}), FileKind::kCompound},
      {"key too long for an .idx", definitionOf("A", KeyForm{KeyType::kCharacter, 101}, {}), FileKind::kStandardIdx},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(writeIndexFile(system::systemEnvironment(), path, c.kind, {c.definition}), std::invalid_argument);
    EXPECT_EQ(IndexFile::open(path, system::systemEnvironment())->tags()[0].name, "NONE");  // untouched
  }
}

// A tag added to a .cdx Visual FoxPro wrote, and one of its tags built
// anew: every tag then reads as XBase::Index reads it, the others as they
// were.
TEST(CdxBuild, TagsAddedToAndRebuiltInAnExistingCdx) {
  testing::ScratchDir dir;
  const std::string path = dir.path("calls.CDX");
  testing::writeFile(path, testing::readFile(std::string(KUVO2_SOURCE_DIR) + "/tests/fixtures/real-cdx/calls.CDX"));
  auto file = IndexFile::open(path, system::systemEnvironment(), DbFile::Mode::kReadWrite);
  file->setCharacterKeys(0, false);
  file->setCharacterKeys(1, false);
  const Entries callIds = walked(*file, 0), contactIds = walked(*file, 1);

  const KeyForm form{KeyType::kCharacter, 16};
  Entries raw;
  for (std::uint32_t r = 1; r <= 16; ++r) raw.emplace_back(encodeKey(form, Value::text("WHO " + std::to_string(17 - r))), r);
  const Entries added = expected(raw, false, false);
  writeTag(*file, definitionOf("WHO", form, added));
  ASSERT_EQ(file->tags().size(), 3u);
  EXPECT_EQ(file->tags()[2].name, "WHO");  // the directory keeps names in order
  EXPECT_EQ(file->fileHeader().counter, 1u);

  // CALL_ID rebuilt, descending this time.
  const Entries down(callIds.rbegin(), callIds.rend());
  TagDefinition rebuilt = definitionOf("CALL_ID", KeyForm{KeyType::kInteger}, down);
  rebuilt.descending = true;
  rebuilt.keyExpression = "call_id";
  writeTag(*file, rebuilt);
  ASSERT_EQ(file->tags().size(), 3u);

  auto reopened = IndexFile::open(path, system::systemEnvironment());
  reopened->setCharacterKeys(*reopened->findTag("CALL_ID"), false);
  reopened->setCharacterKeys(*reopened->findTag("CONTACT_ID"), false);
  const CheckReport report = checkIndexFile(*reopened);
  EXPECT_TRUE(report.ok()) << report.problem;
  EXPECT_TRUE(reopened->tags()[*reopened->findTag("CALL_ID")].descending());
  const std::pair<const char*, Entries> want[] = {{"CALL_ID", down}, {"CONTACT_ID", contactIds}, {"WHO", added}};
  for (const auto& [tag, entries] : want) {
    SCOPED_TRACE(tag);
    const bool character = std::string(tag) == "WHO";
    EXPECT_EQ(walked(*reopened, *reopened->findTag(tag)), entries);
    expectXBaseAgrees(path, tag, character, character, entries);
  }
  EXPECT_THROW(writeTag(*file, definitionOf("BAD NAME", form, added)), std::invalid_argument);
}

}  // namespace
}  // namespace kuvo::table::cdx
