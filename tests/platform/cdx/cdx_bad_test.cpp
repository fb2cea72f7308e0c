// Damaged index files: each gives a typed error when opened or read, and
// the verifier names the fault; sound files (the real ones, built ones)
// pass the verifier.
#include <gtest/gtest.h>

#include <functional>

#include "platform/cdx/cdx_check.h"
#include "platform/cdx/index_file.h"
#include "platform/cdx/index_writer.h"
#include "platform/cdx/tag_cursor.h"
#include "platform/files/errors.h"
#include "platform/files/le.h"
#include "support/table_files.h"

namespace kuvo::table::cdx {
namespace {

system::Environment& env() { return system::systemEnvironment(); }

std::string fixture(const std::string& name) { return std::string(KUVO2_SOURCE_DIR) + "/tests/fixtures/real-cdx/" + name; }

// A .cdx of one tag "T" three levels deep (or a standard .idx), its bytes.
std::string builtIndex(const std::string& path, FileKind kind) {
  TagDefinition definition;
  definition.name = "T";
  definition.keyExpression = "name";
  definition.keyLength = 20;
  // The writer refuses entries that are not in the tag's order, so the keys must rise with r. The
  // number has six digits throughout, NAME100001 to NAME103000, which makes text order equal
  // number order.
  definition.entries = [](const TagDefinition::Emit& emit) {
    for (std::uint32_t r = 1; r <= 3000; ++r) {
      std::string key = "NAME" + std::to_string(100000 + r);
      // Ten filler letters computed from r alone, so the file is the same on each run. Being
      // irregular, they do not pack away in a compact leaf, which saves only shared leading bytes
      // and trailing blanks; that keeps the leaves many and the tree deep.
      for (unsigned h = r * 2654435761u; key.size() < 20; h = h * 1103515245u + 12345u)
        key += static_cast<char>('A' + (h >> 16) % 26);
      emit(key, r);
    }
  };
  writeIndexFile(env(), path, kind, {definition});
  return testing::readFile(path);
}

// File offsets in a sound index, used by the damage functions to aim at a byte. They hold for the
// damaged copies too, since each copy starts out with the same bytes.
struct Offsets {
  std::uint32_t tagHeader, root, firstChild, secondChild, firstLeaf;
};

// Needs a first tag whose root is an interior node with at least two entries, as builtIndex makes
// it.
Offsets offsetsOf(const std::string& path) {
  auto file = IndexFile::open(path, env());
  const TagInfo& tag = file->tags()[0];
  Offsets o{};
  o.tagHeader = tag.headerOffset;
  o.root = tag.header.root;
  auto root = file->node(o.root, tag.shape());
  o.firstChild = root->entries[0].child;
  o.secondChild = root->entries[1].child;
  std::uint32_t at = o.root;
  // Follows the first entry of each node downwards. The body sets `at` to the child before the
  // step loads that child, so when the loop meets a leaf, `at` is the leaf's own offset.
  for (auto n = root; !n->leaf(); n = file->node(at, tag.shape())) at = n->entries[0].child;
  o.firstLeaf = at;
  return o;
}

// What became of a damaged file: the error at opening, else at walking;
// and the verifier's line.
struct Outcome {
  // Empty means no error at that stage. After an openError the other two stay empty, while
  // walkError and check can both be filled.
  std::string openError, walkError, check;
};

Outcome outcomeOf(const std::string& path) {
  Outcome out;
  std::unique_ptr<IndexFile> file;
  try {
    file = IndexFile::open(path, env());
  } catch (const TableError& e) {
    out.openError = e.what();
    return out;
  }
  try {
    for (std::size_t t = 0; t < file->tags().size(); ++t) {
      // One count serves both directions: the forward walk stops at 100000 and the backward one
      // when the total reaches 200000. A sound tag here has 3000 entries, so only a cycle gets
      // that far.
      std::size_t n = 0;
      TagCursor(*file, file->tags()[t]).walk([&](const std::string&, std::uint32_t) { return ++n < 100000; });
      TagCursor backwards(*file, file->tags()[t]);
      for (bool more = backwards.bottom(); more && n < 200000; more = backwards.prev()) ++n;
    }
  } catch (const TableError& e) {
    out.walkError = e.what();
  }
  // Runs even after a failed walk, because the test wants the verifier's own verdict on every file
  // that opens.
  out.check = checkIndexFile(*file).problem;
  return out;
}

// Guards the other side of the damage test: a verifier that objected to everything would pass
// there and fail here.
TEST(CdxBadFiles, SoundFilesPassTheVerifier) {
  for (const char* name : {"calls.CDX", "contacts.CDX", "setup.CDX", "types.CDX"}) {
    auto file = IndexFile::open(fixture(name), env());
    const CheckReport report = checkIndexFile(*file);
    EXPECT_TRUE(report.ok()) << name << ": " << report.problem;
    EXPECT_GT(report.entries, 0u);
  }
  testing::ScratchDir dir;
  for (FileKind kind : {FileKind::kCompound, FileKind::kStandardIdx}) {
    const std::string path = dir.path(kind == FileKind::kCompound ? "b.cdx" : "b.idx");
    builtIndex(path, kind);
    auto file = IndexFile::open(path, env());
    const CheckReport report = checkIndexFile(*file, 3000);
    EXPECT_TRUE(report.ok()) << report.problem;
    EXPECT_EQ(report.entries, 3000u);
    // Three levels keep the root, its first child and the first leaf apart, so a damage case aimed
    // at one of them does not hit another.
    EXPECT_GE(report.depth, 3);
  }
}

// Two sound indexes are built once, and each case spoils a fresh copy of one of them, so damage
// never adds up from case to case. The first error met must contain the case's text, and any file
// that still opens must also be faulted by the verifier.
TEST(CdxBadFiles, EachDamageGivesATypedErrorAndTheVerifierNamesIt) {
  testing::ScratchDir dir;
  const std::string cdx = dir.path("good.cdx"), idx = dir.path("good.idx");
  const std::string cdxBytes = builtIndex(cdx, FileKind::kCompound);
  const std::string idxBytes = builtIndex(idx, FileKind::kStandardIdx);
  const Offsets c = offsetsOf(cdx), s = offsetsOf(idx);
  // Header words are little-endian, but the child pointers in interior entries are big-endian,
  // hence two helpers. The cycle case writes at root + 12 + 20 + 4: past the 12-byte node header,
  // the 20-byte key and the 4-byte record number. In a standard node the pointer follows the key
  // directly, at root + 12 + 20.
  auto put32 = [](std::string& b, std::size_t at, std::uint32_t v) { putLe32(reinterpret_cast<std::uint8_t*>(&b[at]), v); };
  auto putBe = [](std::string& b, std::size_t at, std::uint32_t v) { putBe32(reinterpret_cast<std::uint8_t*>(&b[at]), v); };

  struct Case {
    const char* what;
    // Chooses the file to spoil, and must agree with the offsets the damage uses: s for the
    // standard .idx, c for the .cdx.
    bool standard;
    std::function<void(std::string&)> damage;
    // An empty text is found in any string, so such a case asks only that some error is given.
    const char* expected;  // in the first error (opening, walking, else the verifier's)
  } cases[] = {
      {"cut short", false, [](std::string& b) { b.resize(700); }, "too short"},
      {"no index at all", false, [](std::string& b) { b.assign(4096, 'x'); }, "is not a FoxPro"},
      {"compound bit without compact", false, [](std::string& b) { b[14] = 0x40; }, "is not a FoxPro index"},
      {"root off a node boundary", false, [&](std::string& b) { put32(b, c.tagHeader, c.root + 3); }, "root lies outside"},
      {"a tag header past the end", false, [](std::string& b) { b.resize(2048); }, "header outside the file"},
      {"impossible packing widths", false, [&](std::string& b) { b[c.firstLeaf + 23] = 0; }, "packing widths"},
      {"first entry shares bytes", false,
       [&](std::string& b) { b[c.firstLeaf + 24 + b[c.firstLeaf + 23] - 1] |= 0x08; }, ""},
      {"cycle through the root", false,
       [&](std::string& b) { putBe(b, c.root + 12 + 20 + 4, c.root); }, "cycle"},
      {"broken sibling link", false, [&](std::string& b) { put32(b, c.secondChild + 4, 0xFFFFFFFFu); }, "left sibling"},
      {"wrong free-bytes word", false,
       [&](std::string& b) { b[c.firstLeaf + 12] = static_cast<char>(b[c.firstLeaf + 12] + 1); }, "free-bytes"},
      {"unknown attributes", false, [&](std::string& b) { b[c.firstLeaf] = 9; }, "unknown attributes"},
      {"free list into the tree", false, [&](std::string& b) { put32(b, c.tagHeader + 4, c.firstLeaf); }, "free-list"},
      {"standard: keys out of order", true,
       [&](std::string& b) { std::swap(b[s.firstLeaf + 12], b[s.firstLeaf + 12 + 24]); b[s.firstLeaf + 12] = 'Z'; },
       "out of order"},
      {"standard: too many entries", true, [&](std::string& b) { b[s.firstLeaf + 2] = 100; }, "more entries"},
      {"standard: a child outside the file", true, [&](std::string& b) { putBe(b, s.root + 12 + 20, 0x7FFFFE00u); },
       "outside the file"},
      {"standard: root flag on a leaf", true, [&](std::string& b) { b[s.firstLeaf] = 3; }, "flagged root"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const std::string path = dir.path("bad");
    std::string bytes = k.standard ? idxBytes : cdxBytes;
    k.damage(bytes);
    testing::writeFile(path, bytes);
    const Outcome o = outcomeOf(path);
    // Takes the earliest stage that complained, in the order a user of the file would meet it:
    // opening, walking, then the verifier.
    const std::string first = !o.openError.empty() ? o.openError : !o.walkError.empty() ? o.walkError : o.check;
    EXPECT_FALSE(first.empty()) << "the damage went unnoticed";
    EXPECT_NE(first.find(k.expected), std::string::npos) << first;
    // A walk error alone is not enough; a file refused at opening never reached the verifier and
    // is exempt.
    if (o.openError.empty()) {
      EXPECT_FALSE(o.check.empty()) << "the verifier called it sound";
    }
    EXPECT_EQ(testing::readFile(path), bytes);  // reading changed nothing
  }
}

}  // namespace
}  // namespace kuvo::table::cdx
