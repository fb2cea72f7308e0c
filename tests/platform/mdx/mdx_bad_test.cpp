// Damaged .ndx and .mdx files: typed errors when they are opened or
// walked, a verifier that names each fault, and thousands of random
// damages that never crash a reader, the verifier or an editor.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "platform/files/errors.h"
#include "platform/files/le.h"
#include "platform/mdx/dbase_key.h"
#include "platform/mdx/index_check.h"
#include "platform/mdx/index_file.h"
#include "platform/mdx/index_samples.h"
#include "platform/mdx/index_writer.h"
#include "platform/mdx/tag_cursor.h"
#include "platform/mdx/tag_editor.h"
#include "support/table_files.h"

namespace kuvo::table::mdx {
namespace {

system::Environment& env() { return system::systemEnvironment(); }

void put32(std::string& bytes, std::size_t at, std::uint32_t v) { putLe32(reinterpret_cast<std::uint8_t*>(bytes.data()) + at, v); }
std::uint32_t get32(const std::string& bytes, std::size_t at) { return le32(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at); }

// An .ndx of 600 ten-byte keys (entries of 20 bytes, 25 a node: three
// levels) and an .mdx with a BCD tag and a unique character tag.
std::string sampleNdx(const testing::ScratchDir& dir) {
  Entries raw;
  for (std::uint32_t r = 1; r <= 600; ++r) raw.emplace_back(textKey(static_cast<int>(r), 10), r);
  const std::string path = dir.path("s.ndx");
  writeNdxFile(env(), path, definitionOf("S", 'C', 10, sortedFor(raw, TagOrder(KeyForm::kCharacter, false), false)));
  return path;
}

std::string sampleMdx(const testing::ScratchDir& dir) {
  Entries n, c;
  for (std::uint32_t r = 1; r <= 300; ++r) {
    n.emplace_back(bcdKeyOf(r * 1.5), r);
    c.emplace_back(textKey(static_cast<int>(r), 10), r);
  }
  TagDefinition u = definitionOf("U", 'C', 10, sortedFor(c, TagOrder(KeyForm::kCharacter, false), false));
  u.unique = true;
  const std::string path = dir.path("s.mdx");
  writeMdxFile(env(), path, "S",
               {definitionOf("N", 'N', 12, sortedFor(n, TagOrder(KeyForm::kBcd, false), false)), u});
  return path;
}

// The first leaf of an .ndx: down the first children from the root.
std::uint32_t firstLeaf(const std::string& bytes, std::uint32_t root) {
  std::uint32_t b = root;
  while (get32(bytes, b * 512 + 4) != 0) b = get32(bytes, b * 512 + 4);
  return b;
}

TEST(MdxBad, DamagedHeadersGiveTypedErrors) {
  testing::ScratchDir dir;
  const std::string ndx = sampleNdx(dir), mdx = sampleMdx(dir);
  const std::string ndxBytes = testing::readFile(ndx), mdxBytes = testing::readFile(mdx);
  struct Case {
    const char* what;
    bool isMdx;
    std::function<void(std::string&)> damage;
    bool notAnIndex;  // NotATable, else CorruptFile
  };
  const Case cases[] = {
      {"a file shorter than a header", false, [](std::string& b) { b.resize(300); }, true},
      {"key length 0", false, [](std::string& b) { b[12] = 0; b[13] = 0; }, true},
      {"key type 7", false, [](std::string& b) { b[16] = 7; }, true},
      {"entries shorter than their keys", false, [](std::string& b) { b[18] = 8; }, true},
      {"the root past the end", false, [](std::string& b) { put32(b, 0, 9999); }, false},
      {"the root in the header", false, [](std::string& b) { put32(b, 0, 0); }, false},
      {"no key fits a node", false, [](std::string& b) { b[14] = 0; b[15] = 0; }, false},
      {"a numeric key of 10 bytes", false, [](std::string& b) { b[16] = 1; }, false},
      {"an .mdx shorter than its header", true, [](std::string& b) { b.resize(1500); }, true},
      {"tag entries of 20 bytes", true, [](std::string& b) { b[26] = 20; }, true},
      {"60 tags in use", true, [](std::string& b) { b[28] = 60; }, false},
      {"a tag header past the end", true, [](std::string& b) { put32(b, 544, 100000); }, false},
      {"a tag without a name", true, [](std::string& b) { b[548] = 0; }, false},
      {"a tag's key type 'L'", true, [](std::string& b) { b[get32(b, 544) * 512 + 9] = 'L'; }, false},
      {"a BCD tag's keys of 8 bytes", true, [](std::string& b) { b[get32(b, 544) * 512 + 12] = 8; }, false},
      {"a tag's root in the header pages", true, [](std::string& b) { put32(b, get32(b, 544) * 512, 2); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = c.isMdx ? mdx : ndx;
    std::string bytes = c.isMdx ? mdxBytes : ndxBytes;
    c.damage(bytes);
    testing::writeFile(path, bytes);
    if (c.notAnIndex) {
      EXPECT_THROW(IndexFile::open(path, env()), NotATable);
    } else {
      EXPECT_THROW(IndexFile::open(path, env()), CorruptFile);
    }
    EXPECT_EQ(testing::readFile(path), bytes);  // reading never writes
  }
}

TEST(MdxBad, TheVerifierNamesEachFaultOfATree) {
  testing::ScratchDir dir;
  const std::string ndx = sampleNdx(dir), mdx = sampleMdx(dir);
  const std::string ndxBytes = testing::readFile(ndx), mdxBytes = testing::readFile(mdx);
  const std::uint32_t root = get32(ndxBytes, 0);
  const std::uint32_t leaf = firstLeaf(ndxBytes, root);
  auto mdxTagRoot = [](const std::string& b, int tag) { return get32(b, get32(b, 544 + 32 * tag) * 512); };
  struct Case {
    const char* what;
    bool isMdx;
    std::function<void(std::string&)> damage;
    const char* named;
    std::uint32_t records = 0;
  };
  const Case cases[] = {
      {"two keys swapped in a leaf", false,
       [&](std::string& b) {
         const std::size_t e = leaf * 512 + 4;
         std::string first = b.substr(e + 8, 10);
         b.replace(e + 8, 10, b.substr(e + 28, 10));
         b.replace(e + 28, 10, first);
       },
       "out of order"},
      {"a child pointing back at the root", false, [&](std::string& b) { put32(b, root * 512 + 4, root); },
       "reached twice"},
      {"a leaf key above its parent's key", false,
       [&](std::string& b) { b.replace(leaf * 512 + 4 + 8, 10, std::string(10, '\xFE')); }, "parent"},
      {"a record past the table", false, [](std::string&) {}, "names record", 599},
      {"a record number 0", false, [&](std::string& b) { put32(b, leaf * 512 + 4 + 4, 0); }, "neither a leaf"},
      {"more keys than a node holds", false, [&](std::string& b) { put32(b, leaf * 512, 26); }, "more than a node"},
      {"a child past the header's block count", false,
       [&](std::string& b) { put32(b, 4, get32(b, 4) - 1); }, "block count"},
      {"a branch missing its last child", false,
       [&](std::string& b) { put32(b, root * 512 + 4 + get32(b, root * 512) * 20, 0); }, "last child"},
      {"a digit nibble above 9 in a BCD key", true,
       [&](std::string& b) { b[mdxTagRoot(b, 0) * 512 + 8 + 4 + 2] = '\xAF'; }, "not a BCD number"},
      {"a node over another tag's header", true,
       [&](std::string& b) { put32(b, mdxTagRoot(b, 0) * 512 + 8, get32(b, 544 + 32)); }, "over a header"},
      {"a unique tag holding a key twice", true,
       [&](std::string& b) {
         const std::uint32_t r = mdxTagRoot(b, 1);
         std::uint32_t n = r;  // down to the first leaf
         while (get32(b, n * 512 + 8 + get32(b, n * 512) * 16) != 0) n = get32(b, n * 512 + 8);
         b.replace(n * 512 + 8 + 16 + 4, 10, b.substr(n * 512 + 8 + 4, 10));
       },
       "unique"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = c.isMdx ? mdx : ndx;
    std::string bytes = c.isMdx ? mdxBytes : ndxBytes;
    c.damage(bytes);
    testing::writeFile(path, bytes);
    auto file = IndexFile::open(path, env());
    const CheckReport report = checkIndexFile(*file, c.records);
    ASSERT_FALSE(report.ok());
    EXPECT_NE(report.problem.find(c.named), std::string::npos) << report.problem;
  }
  // The undamaged files are sound, with every record in range.
  testing::writeFile(ndx, ndxBytes);
  testing::writeFile(mdx, mdxBytes);
  EXPECT_TRUE(checkIndexFile(*IndexFile::open(ndx, env()), 600).ok());
  EXPECT_TRUE(checkIndexFile(*IndexFile::open(mdx, env()), 300).ok());
}

// libxbase64 leaves old entries behind the last one of an .ndx leaf when
// it splits: a leaf is told by its first child field, so they are ignored.
TEST(MdxBad, OldBytesAfterAnNdxLeafsLastEntryAreNotAChild) {
  testing::ScratchDir dir;
  const std::string ndx = sampleNdx(dir);
  auto file = IndexFile::open(ndx, env());
  const Entries before = walked(*file, 0);
  file.reset();
  std::string bytes = testing::readFile(ndx);
  // The last leaf, down the last children.
  std::uint32_t b = get32(bytes, 0);
  while (get32(bytes, b * 512 + 4) != 0) b = get32(bytes, b * 512 + 4 + get32(bytes, b * 512) * 20);
  const std::uint32_t n = get32(bytes, b * 512);
  ASSERT_LE(4 + n * 20 + 8, 512u);
  const std::size_t after = b * 512 + 4 + n * 20;
  put32(bytes, after, 7);        // an old child field
  put32(bytes, after + 4, 123);  // and record number
  testing::writeFile(ndx, bytes);
  file = IndexFile::open(ndx, env());
  EXPECT_EQ(walked(*file, 0), before);
  const CheckReport report = checkIndexFile(*file, 600);
  EXPECT_TRUE(report.ok()) << report.problem;
}

TEST(MdxBad, ACycleEndsAWalkAndAnEditInACorruptFile) {
  testing::ScratchDir dir;
  const std::string ndx = sampleNdx(dir);
  std::string bytes = testing::readFile(ndx);
  const std::uint32_t root = get32(bytes, 0);
  // The root's last child is the root itself: a walk would never end.
  put32(bytes, root * 512 + 4 + get32(bytes, root * 512) * 20, root);
  testing::writeFile(ndx, bytes);
  auto file = IndexFile::open(ndx, env());
  TagCursor cursor(*file, file->tags()[0]);
  EXPECT_THROW(cursor.walk([](const std::string&, std::uint32_t) { return true; }), CorruptFile);
  EXPECT_THROW((void)cursor.bottom(), CorruptFile);
  TagEditor editor(*file, 0);
  EXPECT_THROW(editor.insert(std::string(10, '\xFF'), 700), CorruptFile);
}

// Random damage: bytes overwritten, runs zeroed, the file cut. Each file
// is opened, walked both ways, sought, checked and edited in memory: each
// may fail only with a TableError, and the file is never written.
TEST(MdxBad, RandomDamageNeverCrashesAReaderTheVerifierOrAnEditor) {
  testing::ScratchDir dir;
  const std::string sources[] = {sampleNdx(dir), sampleMdx(dir)};
  std::mt19937 rng(3);
  int opened = 0;
  for (const std::string& source : sources) {
    const std::string original = testing::readFile(source);
    const std::string path = source + (source.ends_with(".mdx") ? ".bad.mdx" : ".bad.ndx");
    for (int round = 0; round < 400; ++round) {
      std::string bytes = original;
      const int kind = static_cast<int>(rng() % 3);
      if (kind == 0) {
        for (int i = 0; i < 1 + static_cast<int>(rng() % 8); ++i) bytes[rng() % bytes.size()] = static_cast<char>(rng());
      } else if (kind == 1) {
        const std::size_t at = rng() % bytes.size();
        for (std::size_t i = at; i < bytes.size() && i < at + 1 + rng() % 64; ++i) bytes[i] = 0;
      } else {
        bytes.resize(rng() % bytes.size());
      }
      testing::writeFile(path, bytes);
      try {
        auto file = IndexFile::open(path, env());
        ++opened;
        for (std::size_t t = 0; t < file->tags().size(); ++t) {
          const TagInfo& tag = file->tags()[t];
          const std::string key(tag.shape.keyLength, '5');
          try {
            TagCursor cursor(*file, tag);
            cursor.walk([](const std::string&, std::uint32_t) { return true; });
            for (bool more = cursor.bottom(); more; more = cursor.prev()) {
            }
            (void)cursor.seekEntry(key, 3);
            TagEditor editor(*file, t);
            (void)editor.insert(key, 601);
            (void)editor.remove(key, 601);
            (void)editor.changes();
          } catch (const TableError&) {
          }
        }
        (void)checkIndexFile(*file, 600);
      } catch (const TableError&) {
      }
      ASSERT_EQ(testing::readFile(path), bytes);
    }
  }
  EXPECT_GT(opened, 200);  // most damage leaves a file to walk, not just a refused header
}

}  // namespace
}  // namespace kuvo::table::mdx
