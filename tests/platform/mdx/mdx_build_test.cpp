// Built index files: .ndx files of character, numeric and date keys and
// .mdx tags of every key type with FOR, unique and descending, in trees of
// several levels. Our reader and XBase::Index must both list exactly a
// sort of the entries in the tag's order; the verifier finds them sound.
#include <gtest/gtest.h>

#include <random>

#include "platform/files/errors.h"
#include "platform/mdx/dbase_key.h"
#include "platform/mdx/index_check.h"
#include "platform/mdx/index_file.h"
#include "platform/mdx/index_samples.h"
#include "platform/mdx/index_writer.h"
#include "platform/mdx/tag_cursor.h"
#include "support/table_files.h"

namespace kuvo::table::mdx {
namespace {

system::Environment& env() { return system::systemEnvironment(); }

int pick(std::mt19937& rng, int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

// Keys of each type, several records per value so that equal keys span
// nodes; `bcd` gives .mdx numbers.
std::string nameKey(std::mt19937& r) {
  std::string s = "CLIENT " + std::to_string(pick(r, 700));
  if (pick(r, 9) == 0) s = "";          // all blanks
  if (pick(r, 11) == 0) s = "\xC7" + s;  // a byte above 127 sorts last
  return characterKey(s, 20);
}
std::string amountKey(std::mt19937& r, bool bcd) {
  const double v = (pick(r, 4001) - 2000) / 8.0;
  return bcd ? bcdKeyOf(v) : doubleKey(v);
}
std::string dateKey(std::mt19937& r) {
  if (pick(r, 20) == 0) return doubleKey(0);  // the empty date
  return doubleKey(2415021.0 + pick(r, 73000));
}

TEST(MdxBuild, NdxFilesOfEveryKeyTypeReadBackSortedByUsAndByXBaseIndex) {
  testing::ScratchDir dir;
  std::mt19937 rng(5);
  const struct {
    const char* name;
    char type;
    std::uint16_t length;
    bool unique;
  } kinds[] = {{"names", 'C', 20, false}, {"amounts", 'N', 8, false}, {"born", 'D', 8, false}, {"uniq", 'C', 20, true}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    const std::string path = dir.path(std::string(k.name) + ".ndx");
    Entries raw;
    for (std::uint32_t recno = 1; recno <= 4000; ++recno)
      raw.emplace_back(k.type == 'C' ? nameKey(rng) : k.type == 'N' ? amountKey(rng, false) : dateKey(rng), recno);
    const TagOrder order(k.type == 'C' ? KeyForm::kCharacter : KeyForm::kDouble, false);
    const Entries sorted = sortedFor(raw, order, k.unique);
    TagDefinition d = definitionOf(k.name, k.type, k.length, k.unique ? raw : sorted);
    d.unique = k.unique;
    if (k.unique) d.entries = [s = sortedFor(raw, order, false)](const TagDefinition::Emit& emit) {
      for (const auto& [key, recno] : s) emit(key, recno);  // every record: the build keeps each key's first
    };
    writeNdxFile(env(), path, d);

    auto file = IndexFile::open(path, env());
    ASSERT_EQ(file->tags().size(), 1u);
    const TagInfo& tag = file->tags()[0];
    EXPECT_EQ(tag.keyExpression, std::string("f_") + k.name);
    EXPECT_EQ(tag.unique, k.unique);
    EXPECT_EQ(tag.form, order.form());
    EXPECT_EQ(walked(*file, 0), sorted);
    const CheckReport report = checkIndexFile(*file, 4000);
    EXPECT_TRUE(report.ok()) << report.problem;
    EXPECT_EQ(report.entries, sorted.size());
    EXPECT_GE(report.depth, 3);
    expectXBaseLists(path, "", sorted, k.type != 'C');
    // The header's block count is the file's, and every block is a node.
    EXPECT_EQ(file->ndxHeader().blocks * 512ull, file->size());
  }
}

TEST(MdxBuild, MdxTagsOfEveryKindReadBackSortedByUsAndByXBaseIndex) {
  testing::ScratchDir dir;
  const std::string path = dir.path("every.mdx");
  std::mt19937 rng(9);
  struct Kind {
    const char* name;
    char type;
    std::uint16_t length;
    bool unique, descending;
    const char* forExpression;
  };
  const Kind kinds[] = {{"NAME", 'C', 20, false, false, ""},      {"AMOUNT", 'N', 12, false, false, ""},
                        {"BORN", 'D', 8, false, false, ""},       {"UNAME", 'C', 20, true, false, ""},
                        {"DAMOUNT", 'N', 12, false, true, ""},    {"DNAME", 'C', 20, true, true, ""},
                        {"SOME", 'C', 20, false, false, "AMOUNT > 0"}};
  std::vector<Entries> raws(3);
  for (std::uint32_t recno = 1; recno <= 5000; ++recno) {
    raws[0].emplace_back(nameKey(rng), recno);
    raws[1].emplace_back(amountKey(rng, true), recno);
    raws[2].emplace_back(dateKey(rng), recno);
  }
  std::vector<TagDefinition> definitions;
  std::vector<Entries> wanted;
  for (const Kind& k : kinds) {
    const Entries& source = raws[k.type == 'C' ? 0 : k.type == 'N' ? 1 : 2];
    Entries raw;
    for (const auto& e : source)  // the FOR condition: records whose amount is positive
      if (*k.forExpression == 0 || compareKeys(KeyForm::kBcd, raws[1][e.second - 1].first, bcdKey("0")) > 0)
        raw.push_back(e);
    const TagOrder order(k.type == 'C' ? KeyForm::kCharacter : k.type == 'N' ? KeyForm::kBcd : KeyForm::kDouble,
                         k.descending);
    TagDefinition d = definitionOf(k.name, k.type, k.length, sortedFor(raw, order, false));
    d.unique = k.unique;
    d.descending = k.descending;
    d.forExpression = k.forExpression;
    d.field = k.type != 'C';
    definitions.push_back(d);
    wanted.push_back(sortedFor(raw, order, k.unique));
  }
  writeMdxFile(env(), path, "EVERY", definitions);

  auto file = IndexFile::open(path, env());
  ASSERT_EQ(file->tags().size(), std::size(kinds));
  EXPECT_EQ(file->mdxHeader().tableName, "EVERY");
  EXPECT_TRUE(file->mdxHeader().production);
  EXPECT_EQ(file->mdxHeader().pages * 512ull, file->size());
  for (std::size_t i = 0; i < std::size(kinds); ++i) {
    const Kind& k = kinds[i];
    SCOPED_TRACE(k.name);
    const std::size_t t = *file->findTag(k.name);
    const TagInfo& tag = file->tags()[t];
    EXPECT_EQ(tag.type, k.type);
    EXPECT_EQ(tag.unique, k.unique);
    EXPECT_EQ(tag.descending, k.descending);
    EXPECT_EQ(tag.forExpression, k.forExpression);
    EXPECT_EQ(tag.keyExpression, std::string("f_") + k.name);
    EXPECT_EQ(file->tagTable()[t].field, k.type != 'C');
    EXPECT_EQ(walked(*file, t), wanted[i]);
    const CheckReport report = checkTag(*file, t, 5000);
    EXPECT_TRUE(report.ok()) << report.problem;
    EXPECT_GE(report.depth, 2);
    // XBase::Index walks the tree as it lies, so it lists a descending
    // tag from the highest key down too, and the keys' raw bytes.
    expectXBaseLists(path, k.name, wanted[i], false);
  }
  const CheckReport all = checkIndexFile(*file, 5000);
  EXPECT_TRUE(all.ok()) << all.problem;
}

TEST(MdxBuild, SeeksAndStepsBothWays) {
  testing::ScratchDir dir;
  for (const bool mdx : {false, true}) {
    SCOPED_TRACE(mdx ? "mdx" : "ndx");
    const std::string path = dir.path(mdx ? "s.mdx" : "s.ndx");
    Entries raw;
    for (std::uint32_t r = 1; r <= 2000; ++r) raw.emplace_back(textKey(static_cast<int>(r % 300), 16), r);
    const Entries sorted = sortedFor(raw, TagOrder(KeyForm::kCharacter, false), false);
    const TagDefinition d = definitionOf("S", 'C', 16, sorted);
    if (mdx) {
      writeMdxFile(env(), path, "S", {d});
    } else {
      writeNdxFile(env(), path, d);
    }
    auto file = IndexFile::open(path, env());
    TagCursor c(*file, file->tags()[0]);
    // Back from the bottom lists everything reversed.
    Entries back;
    for (bool ok = c.bottom(); ok; ok = c.prev()) back.emplace_back(c.key(), c.recno());
    EXPECT_EQ(Entries(back.rbegin(), back.rend()), sorted);
    // Every entry is found by itself; its neighbours by stepping.
    for (std::size_t i = 0; i < sorted.size(); i += 37) {
      ASSERT_TRUE(c.seekEntry(sorted[i].first, sorted[i].second)) << i;
      if (i + 1 < sorted.size()) {
        ASSERT_TRUE(c.next());
        EXPECT_EQ(std::make_pair(c.key(), c.recno()), sorted[i + 1]);
        ASSERT_TRUE(c.prev());
      }
      EXPECT_EQ(c.recno(), sorted[i].second);
    }
    // An entry not there: false, and the cursor stays where it was.
    ASSERT_TRUE(c.seekEntry(sorted[40].first, sorted[40].second));
    EXPECT_FALSE(c.seekEntry(sorted[5].first, 99999));
    EXPECT_EQ(std::make_pair(c.key(), c.recno()), sorted[40]);
    // A prefix seek lands on the first key beginning so; past the last key, nothing.
    ASSERT_TRUE(c.seekLowerBound("KEY12"));
    const auto first12 = std::find_if(sorted.begin(), sorted.end(), [](const auto& e) { return e.first >= "KEY12"; });
    EXPECT_EQ(std::make_pair(c.key(), c.recno()), *first12);
    EXPECT_FALSE(c.seekLowerBound("\xFF"));
    EXPECT_TRUE(c.seekLowerBound(""));
    EXPECT_EQ(std::make_pair(c.key(), c.recno()), sorted.front());
  }
  // An empty tag: one empty root leaf, no entry anywhere.
  const std::string empty = dir.path("empty.mdx");
  writeMdxFile(env(), empty, "E", {definitionOf("E", 'D', 8, {})});
  auto file = IndexFile::open(empty, env());
  TagCursor c(*file, file->tags()[0]);
  EXPECT_FALSE(c.top());
  EXPECT_FALSE(c.bottom());
  EXPECT_FALSE(c.seekLowerBound(doubleKey(5)));
  EXPECT_TRUE(checkIndexFile(*file).ok());
}

TEST(MdxBuild, DefinitionsTheFormatCannotHoldAreRefusedAndTheTargetStays) {
  testing::ScratchDir dir;
  const std::string path = dir.path("t.ndx");
  testing::writeFile(path, "old bytes");
  const Entries two = {{characterKey("B", 4), 1}, {characterKey("A", 4), 2}};
  auto def = [&](auto change) {
    TagDefinition d = definitionOf("T", 'C', 4, {});
    change(d);
    return d;
  };
  EXPECT_THROW(writeNdxFile(env(), path, def([](TagDefinition& d) { d.forExpression = "X > 1"; })), std::invalid_argument);
  EXPECT_THROW(writeNdxFile(env(), path, def([](TagDefinition& d) { d.descending = true; })), std::invalid_argument);
  EXPECT_THROW(writeNdxFile(env(), path, def([](TagDefinition& d) { d.keyLength = 101; })), std::invalid_argument);
  EXPECT_THROW(writeNdxFile(env(), path, def([](TagDefinition& d) { d.type = 'L'; })), std::invalid_argument);
  EXPECT_THROW(writeNdxFile(env(), path, definitionOf("T", 'C', 4, two)), std::invalid_argument);  // out of order
  EXPECT_EQ(testing::readFile(path), "old bytes");
  const std::string mdx = dir.path("t.mdx");
  std::vector<TagDefinition> many(48, definitionOf("T", 'C', 4, {}));
  for (std::size_t i = 0; i < many.size(); ++i) many[i].name = "T" + std::to_string(i);
  EXPECT_THROW(writeMdxFile(env(), mdx, "T", many), std::invalid_argument);
  EXPECT_THROW(writeMdxFile(env(), mdx, "T", {definitionOf("A", 'C', 4, {}), definitionOf("a", 'C', 4, {})}),
               std::invalid_argument);
  EXPECT_THROW(writeMdxFile(env(), mdx, "T", {definitionOf("ELEVENCHARS", 'C', 4, {})}), std::invalid_argument);
  EXPECT_FALSE(env().infoAt(mdx));
}

}  // namespace
}  // namespace kuvo::table::mdx
