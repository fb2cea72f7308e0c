// Broken index images: every fault is a typed error, never a crash, a
// hang or a wrong answer.
#include <gtest/gtest.h>

#include "platform/dbf/create_table.h"
#include "platform/files/errors.h"
#include "platform/files/le.h"
#include "platform/ntx/ntx_build.h"
#include "platform/ntx/ntx_check.h"
#include "platform/ntx/ntx_file.h"
#include "platform/ntx/ntx_order.h"
#include "platform/dbf/table.h"
#include "support/table_files.h"

namespace kuvo::table {
namespace {

struct Damaged {
  testing::ScratchDir dir;
  std::string table = dir.path("b.dbf");
  std::string good;
  std::unique_ptr<Table> t;
  Damaged() {
    createTable(table, {{"K", 'C', 40}});
    t = Table::open(table);
    for (int i = 0; i < 200; ++i) {
      t->appendBlank();
      t->storeField(1, Value::text("k" + std::to_string(i)));
    }
    createNtxIndex(*t, "K", dir.path("good.ntx"), false);
    good = testing::readFile(dir.path("good.ntx"));
  }
  std::uint32_t root() const { return le32(reinterpret_cast<const std::uint8_t*>(good.data()) + 4); }
  // Opens a damaged image and walks it both ways; the first error's type.
  std::string outcome(const std::string& image) {
    std::string path = dir.path("bad.ntx");
    testing::writeFile(path, image);
    try {
      t->setOrder(openNtxIndex(*t, path));
      for (t->goTop(); !t->eof(); t->skip(1)) {
      }
      for (t->goBottom(); !t->bof(); t->skip(-1)) {
      }
      t->setOrder(nullptr);
      return "no error";
    } catch (const NotATable&) {
      return "NotATable";
    } catch (const TruncatedFile&) {
      return "TruncatedFile";
    } catch (const CorruptFile&) {
      return "CorruptFile";
    } catch (const std::exception& e) {
      return std::string("other: ") + e.what();
    }
  }
};

void put16(std::string& s, std::size_t at, std::uint32_t v) { putLe16(reinterpret_cast<std::uint8_t*>(s.data()) + at, v); }
void put32(std::string& s, std::size_t at, std::uint32_t v) { putLe32(reinterpret_cast<std::uint8_t*>(s.data()) + at, v); }

TEST(NtxBad, HeaderFaults) {
  Damaged d;
  EXPECT_EQ(d.outcome(d.good), "no error");
  EXPECT_EQ(d.outcome(""), "NotATable");
  EXPECT_EQ(d.outcome(d.good.substr(0, 1500)), "TruncatedFile");
  std::string s = d.good;
  put16(s, 0, 0x1234);
  EXPECT_EQ(d.outcome(s), "NotATable");
  s = d.good;
  put16(s, 12, 99);  // item size
  EXPECT_EQ(d.outcome(s), "CorruptFile");
  s = d.good;
  put16(s, 18, 7);  // odd maximum
  EXPECT_EQ(d.outcome(s), "CorruptFile");
  s = d.good;
  put32(s, 4, 999999);  // root outside
  EXPECT_EQ(d.outcome(s), "CorruptFile");
  s = d.good;
  put32(s, 4, 1000);  // not a page boundary
  EXPECT_EQ(d.outcome(s), "CorruptFile");
}

TEST(NtxBad, PageFaults) {
  Damaged d;
  const std::uint32_t root = d.root();
  std::string s = d.good;
  put16(s, root, 999);  // count over the maximum
  EXPECT_EQ(d.outcome(s), "CorruptFile");
  s = d.good;
  put16(s, root + 2, le16(reinterpret_cast<const std::uint8_t*>(s.data()) + root + 4));  // table not a permutation
  EXPECT_EQ(d.outcome(s), "CorruptFile");
  s = d.good;
  put16(s, root + 2, 3);  // an entry that is not a slot
  EXPECT_EQ(d.outcome(s), "CorruptFile");
  s = d.good;
  const std::uint32_t slot = le16(reinterpret_cast<const std::uint8_t*>(s.data()) + root + 2);
  put32(s, root + slot, root);  // a child pointing back at the root: a cycle
  EXPECT_EQ(d.outcome(s), "CorruptFile");
  s = d.good;
  put32(s, root + slot, 5 * 1024 * 1024);  // a child outside the file
  EXPECT_EQ(d.outcome(s), "CorruptFile");
  s = d.good;
  put32(s, root + slot + 4, 70000);  // a record the table does not have
  EXPECT_EQ(d.outcome(s), "CorruptFile");
  EXPECT_FALSE(checkNtxIndex(*d.t, d.dir.path("bad.ntx")).ok());
}

// An index image of `branches` one-key branch pages, each with both its
// children the next page, and one leaf below them.
std::string branchChain(int branches) {
  ntx::Header h;
  h.keyLength = 40;
  h.itemSize = 48;
  ntx::keysPerPage(40, h.maxKeys, h.halfKeys);
  h.expression = "K";
  h.root = 1024;
  std::string image = ntx::encodeHeader(h);
  for (int i = 0; i < branches; ++i) {
    ntx::Node node;
    const auto next = static_cast<std::uint32_t>(1024 * (i + 2));
    node.items.push_back({next, static_cast<std::uint32_t>(i + 1), std::string(40, 'a')});
    node.extra = next;
    image += ntx::encodeNode(node, h);
  }
  ntx::Node leaf;
  leaf.items.push_back({0, static_cast<std::uint32_t>(branches + 1), std::string(40, 'a')});
  image += ntx::encodeNode(leaf, h);
  return image;
}

TEST(NtxBad, LongChainIsStoppedAtTheDepthBound) {
  // 40 branch pages: deeper than any real index.
  Damaged d;
  EXPECT_EQ(d.outcome(branchChain(40)), "CorruptFile");
}

TEST(NtxBad, ASharedSubtreeStopsAWholeOrderWalk) {
  // Within the depth bound, but a walk that followed every child would
  // visit the leaf 2^24 times.
  Damaged d;
  testing::writeFile(d.dir.path("dag.ntx"), branchChain(24));
  auto file = ntx::NtxFile::open(d.dir.path("dag.ntx"));
  std::uint64_t visits = 0;
  EXPECT_THROW(file->forEachRecno([&](std::uint32_t) { ++visits; }), CorruptFile);
  EXPECT_LT(visits, 100u);
}

}  // namespace
}  // namespace kuvo::table
