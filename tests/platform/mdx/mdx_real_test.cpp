// The real tables ndx-num.dbf (N(10) keys) and ndx-date.dbf (D keys) come
// without their .ndx files: we build them; libxbase64's checkndx must find
// them sound, its reindex must rebuild them, and the rebuilt files must
// list the same order as ours when we read them.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files/le.h"
#include "platform/mdx/dbase_key.h"
#include "platform/mdx/index_check.h"
#include "platform/mdx/index_file.h"
#include "platform/mdx/index_samples.h"
#include "platform/mdx/index_writer.h"
#include "support/run_command.h"
#include "support/table_files.h"
#include "platform/values/date_time.h"

namespace kuvo::table::mdx {
namespace {

system::Environment& env() { return system::systemEnvironment(); }

// The first field of every record of a table whose records are a deletion
// flag and that field (both fixtures are).
std::vector<std::string> firstFieldOf(const std::string& dbf) {
  const std::string bytes = testing::readFile(dbf);
  const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::uint32_t count = le32(b + 4);
  const std::uint16_t headerLength = le16(b + 8), recordLength = le16(b + 10);
  const std::uint8_t width = b[32 + 16];
  std::vector<std::string> out;
  for (std::uint32_t i = 0; i < count; ++i) out.push_back(bytes.substr(headerLength + i * recordLength + 1, width));
  return out;
}

struct RealTable {
  const char* table;
  char type;
};
constexpr RealTable kTables[] = {{"ndx-num.dbf", 'N'}, {"ndx-date.dbf", 'D'}};

// The table copied into `dir` as T.DBF with our T.NDX on FIELD1; returns
// the entries in order.
Entries buildNdx(const testing::ScratchDir& dir, const RealTable& t) {
  const std::string dbf = dir.path("T.DBF"), ndx = dir.path("T.NDX");
  std::filesystem::copy_file(testing::realFixture(t.table), dbf);
  Entries raw;
  std::uint32_t recno = 0;
  for (const std::string& field : firstFieldOf(dbf)) {
    ++recno;
    raw.emplace_back(doubleKey(t.type == 'N' ? std::stod(field) : julianOf(std::stoi(field))), recno);
  }
  const Entries sorted = sortedFor(raw, TagOrder(KeyForm::kDouble, false), false);
  TagDefinition d = definitionOf("T", t.type, 8, sorted);
  d.keyExpression = "FIELD1";
  writeNdxFile(env(), ndx, d);
  return sorted;
}

TEST(MdxReal, NdxOfTheRealTablesReadBackByUsAndByXBaseIndex) {
  for (const RealTable& t : kTables) {
    SCOPED_TRACE(t.table);
    testing::ScratchDir dir;
    const Entries sorted = buildNdx(dir, t);
    ASSERT_GT(sorted.size(), 200u);
    auto file = IndexFile::open(dir.path("T.NDX"), env());
    EXPECT_EQ(file->tags()[0].keyExpression, "FIELD1");
    EXPECT_EQ(walked(*file, 0), sorted);
    const CheckReport report = checkIndexFile(*file, static_cast<std::uint32_t>(sorted.size()));
    EXPECT_TRUE(report.ok()) << report.problem;
    EXPECT_GE(report.depth, 2);
    expectXBaseLists(dir.path("T.NDX"), "", sorted, true);
  }
}

// libxbase64's tools as a second oracle. The Debian build of libxbase64
// 3.1.2 on 64-bit systems reads a table's 4-byte record count into a wider
// integer it does not clear (dumphdr prints a different huge count at
// every run), and then its checkndx misses every record and its reindex
// stops with a read error after writing a tree that loses most records.
// The test asks dumphdr first and runs the comparison only where the
// tools read the table right.
bool xbase64ReadsTablesRight(const std::string& dbf, std::size_t records) {
  const testing::CommandResult r = testing::runCommand("dumphdr " + testing::shellQuoted(dbf));
  if (r.status != 0) return false;
  return r.out.find("Records in file  = " + std::to_string(records) + "\n") != std::string::npos;
}

TEST(MdxReal, Xbase64ChecksOurNdxAndItsRebuildListsOurOrder) {
  for (const RealTable& t : kTables) {
    SCOPED_TRACE(t.table);
    testing::ScratchDir dir;
    const Entries sorted = buildNdx(dir, t);
    if (!xbase64ReadsTablesRight(dir.path("T.DBF"), sorted.size()))
      GTEST_SKIP() << "libxbase64-bin is missing or misreads the record count of " << t.table
                   << " (its 64-bit build): checkndx and reindex not compared";
    const std::string in = "cd " + testing::shellQuoted(dir.dir().string()) + " && ";
    const testing::CommandResult check = testing::runCommand(in + "checkndx T.DBF T.NDX");
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("integrity check = 0"), std::string::npos) << check.out;
    const testing::CommandResult rebuilt = testing::runCommand(in + "reindex T.DBF T.NDX");
    EXPECT_EQ(rebuilt.status, 0) << rebuilt.out << rebuilt.err;
    auto file = IndexFile::open(dir.path("T.NDX"), env());
    EXPECT_EQ(walked(*file, 0), sorted);
  }
}

}  // namespace
}  // namespace kuvo::table::mdx
