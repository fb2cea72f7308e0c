// Single-entry changes of a tag, written under the journal: random inserts
// and removes against a model, in every layout and direction, with the
// verifier after each change and XBase::Index at the end; what inserts
// answer for unique and candidate tags; the change counter; a kill at
// every write of a change, then recovery both ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "platform/cdx/cdx_check.h"
#include "platform/cdx/cdx_key.h"
#include "platform/cdx/change_journal.h"
#include "platform/cdx/index_file.h"
#include "platform/cdx/index_writer.h"
#include "platform/cdx/kill_at_every_write.h"
#include "platform/cdx/tag_cursor.h"
#include "platform/cdx/tag_editor.h"
#include "platform/cdx/xbase_oracle.h"
#include "platform/files/errors.h"
#include "support/table_files.h"
#include "support/test_environment.h"

namespace kuvo::table::cdx {
namespace {

using Entries = std::vector<std::pair<std::string, std::uint32_t>>;
system::Environment& env() { return system::systemEnvironment(); }

Entries walked(const IndexFile& file, std::size_t tag) {
  Entries out;
  TagCursor(file, file.tags()[tag]).walk([&](const std::string& key, std::uint32_t recno) {
    out.emplace_back(key, recno);
    return true;
  });
  return out;
}

// One tag built from `entries` (sorted here by the tag's order).
void build(const std::string& path, FileKind kind, std::uint16_t keyLength, bool descending, Entries entries,
           bool unique = false, bool candidate = false) {
  const TagOrder order(descending, KeyShape{});
  std::sort(entries.begin(), entries.end(),
            [&](const auto& a, const auto& b) { return order.compare(a.first, a.second, b.first, b.second) < 0; });
  TagDefinition definition;
  definition.name = "T";
  definition.keyExpression = "name";
  definition.keyLength = keyLength;
  definition.descending = descending;
  definition.unique = unique;
  definition.candidate = candidate;
  definition.entries = [entries](const TagDefinition::Emit& emit) {
    for (const auto& [k, r] : entries) emit(k, r);
  };
  writeIndexFile(env(), path, kind, {definition});
}

// A key that compresses little (so that leaves fill and split soon).
std::string key(int n, std::uint16_t length) {
  std::string k = "KEY" + std::to_string(n) + "-";
  for (unsigned h = static_cast<unsigned>(n) * 2654435761u; k.size() < 24; h = h * 1103515245u + 12345u)
    k += static_cast<char>('A' + (h >> 16) % 26);
  k.resize(length, ' ');
  return k;
}

struct Layouts {
  const char* name;
  FileKind kind;
  bool descending;
};

TEST(CdxChange, RandomInsertsAndRemovesKeepTheTreeSoundAndInOrder) {
  const Layouts layouts[] = {{"cdx.cdx", FileKind::kCompound, false},
                             {"down.cdx", FileKind::kCompound, true},
                             {"compact.idx", FileKind::kCompactIdx, false},
                             {"standard.idx", FileKind::kStandardIdx, false}};
  for (const Layouts& l : layouts) {
    SCOPED_TRACE(l.name);
    testing::ScratchDir dir;
    const std::string path = dir.path(l.name);
    const std::uint16_t length = 40;
    std::mt19937 rng(11);
    const TagOrder order(l.descending, KeyShape{});
    auto less = [&](const std::pair<std::string, std::uint32_t>& a, const std::pair<std::string, std::uint32_t>& b) {
      return order.compare(a.first, a.second, b.first, b.second) < 0;
    };
    std::set<std::pair<std::string, std::uint32_t>, decltype(less)> model(less);
    Entries start;
    for (std::uint32_t r = 1; r <= 300; ++r) start.emplace_back(key(static_cast<int>(r % 97), length), r);
    build(path, l.kind, length, l.descending, start);
    model.insert(start.begin(), start.end());

    std::uint32_t nextRecord = 301;
    std::uint32_t counter = 0;
    testing::TestEnvironment quick;
    quick.skipFlushes();  // durability is the kill test's business
    int depth = 0;
    for (int step = 0; step < 1100; ++step) {
      auto file = IndexFile::open(path, quick, DbFile::Mode::kReadWrite);
      TagEditor editor(*file, 0);
      // Grow first (splits, new roots), then shrink (empty leaves, root
      // collapses), with a key change (remove + insert) now and then.
      const bool grow = step < 400 ? rng() % 4 != 0 : rng() % 10 == 0;
      if (grow || model.empty()) {
        const auto e = std::make_pair(key(static_cast<int>(rng() % 400), length), nextRecord++);
        ASSERT_EQ(editor.insert(e.first, e.second), TagEditor::Result::kDone);
        model.insert(e);
      } else {
        auto it = model.begin();
        std::advance(it, static_cast<long>(rng() % model.size()));
        const auto e = *it;
        ASSERT_EQ(editor.remove(e.first, e.second), TagEditor::Result::kDone);
        model.erase(e);
        if (step % 5 == 0) {
          const auto moved = std::make_pair(key(static_cast<int>(rng() % 400), length), e.second);
          ASSERT_EQ(editor.insert(moved.first, moved.second), TagEditor::Result::kDone);
          model.insert(moved);
        }
      }
      applyChange(file->file(), editor.changes());
      file->reload();
      ASSERT_FALSE(file->file().environment().infoAt(journalPathOf(path)));
      if (l.kind != FileKind::kStandardIdx) {
        EXPECT_EQ(file->fileHeader().counter, ++counter);
      }
      const CheckReport report = checkIndexFile(*file);
      ASSERT_TRUE(report.ok()) << "step " << step << ": " << report.problem;
      ASSERT_EQ(report.entries, model.size());
      depth = std::max(depth, report.depth);
      if (step % 50 == 0 || step == 1099) {
        ASSERT_EQ(walked(*file, 0), Entries(model.begin(), model.end())) << step;
      }
    }
    EXPECT_GE(depth, 3);  // the tree grew roots and lost them again
    // Underfull nodes stay, so only emptied leaves leave the tree: down to
    // one entry the tree is one root leaf again, and then an empty one.
    const Entries beforeEmptying(model.begin(), model.end());
    for (std::size_t keep : {std::size_t{1}, std::size_t{0}}) {
      auto file = IndexFile::open(path, quick, DbFile::Mode::kReadWrite);
      TagEditor editor(*file, 0);
      while (model.size() > keep) {
        ASSERT_EQ(editor.remove(model.begin()->first, model.begin()->second), TagEditor::Result::kDone);
        model.erase(model.begin());
      }
      applyChange(file->file(), editor.changes());
      file->reload();
      const CheckReport report = checkIndexFile(*file);
      ASSERT_TRUE(report.ok()) << report.problem;
      EXPECT_EQ(report.depth, 1);
      EXPECT_EQ(report.entries, keep);
      EXPECT_EQ(walked(*file, 0), Entries(model.begin(), model.end()));
    }
    model.insert(beforeEmptying.begin(), beforeEmptying.end());
    {  // and all back in one change
      auto file = IndexFile::open(path, quick, DbFile::Mode::kReadWrite);
      TagEditor editor(*file, 0);
      for (const auto& [k, r] : beforeEmptying) ASSERT_EQ(editor.insert(k, r), TagEditor::Result::kDone);
      applyChange(file->file(), editor.changes());
      file->reload();
      const CheckReport report = checkIndexFile(*file);
      ASSERT_TRUE(report.ok()) << report.problem;
      EXPECT_EQ(walked(*file, 0), beforeEmptying);
    }
    const auto theirs = testing::xbaseEntries(path, "T", true);
    if (theirs && l.kind != FileKind::kCompactIdx) {
      const Entries ours(model.begin(), model.end());
      ASSERT_EQ(theirs->size(), ours.size());
      for (std::size_t i = 0; i < ours.size(); ++i) {
        std::string k = ours[i].first;
        if (l.kind != FileKind::kStandardIdx)
          while (!k.empty() && k.back() == ' ') k.pop_back();
        EXPECT_EQ((*theirs)[i], std::make_pair(testing::hexOf(k), ours[i].second)) << i;
      }
    }
  }
}

TEST(CdxChange, WhatInsertsAndRemovesAnswer) {
  testing::ScratchDir dir;
  const std::string path = dir.path("u.cdx");
  struct Case {
    const char* what;
    bool unique, candidate;
    TagEditor::Result again, otherRecord;
  } cases[] = {
      {"plain", false, false, TagEditor::Result::kAlreadyThere, TagEditor::Result::kDone},
      {"unique", true, false, TagEditor::Result::kAlreadyThere, TagEditor::Result::kKeyTaken},
      {"candidate", false, true, TagEditor::Result::kAlreadyThere, TagEditor::Result::kKeyTaken},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    build(path, FileKind::kCompound, 8, false, {{key(1, 8), 1}, {key(2, 8), 2}}, c.unique, c.candidate);
    auto file = IndexFile::open(path, env(), DbFile::Mode::kReadWrite);
    TagEditor editor(*file, 0);
    EXPECT_EQ(editor.insert(key(2, 8), 2), c.again);
    EXPECT_EQ(editor.insert(key(2, 8), 5), c.otherRecord);
    EXPECT_EQ(editor.remove(key(3, 8), 3), TagEditor::Result::kNotThere);
    EXPECT_EQ(editor.remove(key(1, 8), 2), TagEditor::Result::kNotThere);
    EXPECT_THROW(editor.insert("short", 9), std::invalid_argument);
  }
  // No change, no images: the counter stays.
  auto file = IndexFile::open(path, env(), DbFile::Mode::kReadWrite);
  TagEditor idle(*file, 0);
  EXPECT_EQ(idle.remove(key(7, 8), 7), TagEditor::Result::kNotThere);
  EXPECT_TRUE(idle.changes().empty());
}

// A change that splits leaves and the root, and removes entries: applied
// under a failing write at every position in turn. Each run leaves the
// old file (the change undone at once or by recovery) or, recovering
// forward, the new one; never anything else.
TEST(CdxChange, AKillAtEveryWriteIsUndoneOrFinished) {
  testing::ScratchDir dir;
  const std::string path = dir.path("k.cdx");
  const std::uint16_t length = 60;
  Entries start;
  for (std::uint32_t r = 1; r <= 120; ++r) start.emplace_back(key(static_cast<int>(r), length), r);
  build(path, FileKind::kCompound, length, false, start);
  const std::string before = testing::readFile(path);

  auto change = [&](IndexFile& file) {
    TagEditor editor(file, 0);
    for (int i = 0; i < 40; ++i) editor.insert(key(1000 + i, length), static_cast<std::uint32_t>(500 + i));
    editor.remove(key(5, length), 5);
    editor.remove(key(77, length), 77);
    return editor.changes();
  };
  {  // The whole change, for comparison.
    auto file = IndexFile::open(path, env(), DbFile::Mode::kReadWrite);
    applyChange(file->file(), change(*file));
  }
  const std::string after = testing::readFile(path);
  ASSERT_NE(after, before);
  ASSERT_GT(after.size(), before.size());

  killAtEveryWrite<IndexFile>(path, before, after, change, [](const std::string& p) {
    auto reopened = IndexFile::open(p, env());
    const CheckReport report = checkIndexFile(*reopened);
    EXPECT_TRUE(report.ok()) << report.problem;
  });
}

// Adding a tag to a .cdx, killed at every write: recovery leaves the old
// file byte for byte (the new tag's nodes cut off) or the file with the
// tag, and never a directory naming half a tag.
TEST(CdxChange, AKillAtEveryWriteOfANewTag) {
  testing::ScratchDir dir;
  const std::string path = dir.path("t.cdx");
  Entries start;
  for (std::uint32_t r = 1; r <= 50; ++r) start.emplace_back(key(static_cast<int>(r), 12), r);
  build(path, FileKind::kCompound, 12, false, start);
  const std::string before = testing::readFile(path);
  TagDefinition definition;
  definition.name = "NEW";
  definition.keyExpression = "other";
  definition.keyLength = 12;
  definition.entries = [](const TagDefinition::Emit& emit) {
    for (std::uint32_t r = 1; r <= 400; ++r) emit(key(static_cast<int>(1000 + r), 12), r);
  };
  {
    auto file = IndexFile::open(path, env(), DbFile::Mode::kReadWrite);
    writeTag(*file, definition);
  }
  const std::string after = testing::readFile(path);
  int completed = 0;
  for (int n = 1; completed == 0; ++n) {
    for (bool finish : {false, true}) {
      SCOPED_TRACE("write " + std::to_string(n) + (finish ? ", finished" : ", undone"));
      testing::writeFile(path, before);
      testing::TestEnvironment test;
      bool failed = false;
      {
        auto file = IndexFile::open(path, test, DbFile::Mode::kReadWrite);
        test.failNth(testing::TestEnvironment::Op::kWrite, n, true);
        try {
          writeTag(*file, definition);
        } catch (const TableError&) {
          failed = true;
        }
      }
      test.heal();
      if (!failed) {
        ++completed;
        EXPECT_EQ(testing::readFile(path), after);
        continue;
      }
      const Recovery r = recoverChange(test, path, finish);
      auto file = IndexFile::open(path, env());
      const CheckReport report = checkIndexFile(*file);
      EXPECT_TRUE(report.ok()) << report.problem;
      if (finish && r == Recovery::kFinished) {
        EXPECT_EQ(testing::readFile(path), after);
      } else if (r == Recovery::kUndone) {
        EXPECT_EQ(testing::readFile(path), before);
      } else {
        // Killed before the journal: the directory is the old one; only
        // unused bytes of the new tag may follow the old end.
        EXPECT_EQ(file->tags().size(), 1u);
        EXPECT_EQ(testing::readFile(path).substr(0, before.size()), before);
      }
    }
    ASSERT_LT(n, 100) << "the change never completed";
  }
}

TEST(CdxChange, AFailedWriteIsUndoneAtOnceAndRecoveryLeavesAnotherProgramsWritesAlone) {
  testing::ScratchDir dir;
  const std::string path = dir.path("f.cdx");
  Entries start;
  for (std::uint32_t r = 1; r <= 200; ++r) start.emplace_back(key(static_cast<int>(r), 30), r);
  build(path, FileKind::kCompound, 30, false, start);
  const std::string before = testing::readFile(path);
  {  // One write fails, the program lives on: the old bytes are back, no journal.
    testing::TestEnvironment test;
    auto file = IndexFile::open(path, test, DbFile::Mode::kReadWrite);
    TagEditor editor(*file, 0);
    for (int i = 0; i < 30; ++i) editor.insert(key(900 + i, 30), static_cast<std::uint32_t>(300 + i));
    const ChangeSet set = editor.changes();
    test.failNth(testing::TestEnvironment::Op::kWrite, 3);
    EXPECT_THROW(applyChange(file->file(), set), IoError);
    EXPECT_EQ(testing::readFile(path), before);
    EXPECT_FALSE(env().infoAt(journalPathOf(path)));
  }
  {  // A kill after the journal; then another program writes one of the
     // change's nodes before we come back: recovery touches nothing.
    testing::TestEnvironment test;
    auto file = IndexFile::open(path, test, DbFile::Mode::kReadWrite);
    TagEditor editor(*file, 0);
    editor.insert(key(950, 30), 400);
    const ChangeSet set = editor.changes();
    test.failNth(testing::TestEnvironment::Op::kWrite, 2, true);  // the journal's write, then the first image
    EXPECT_THROW(applyChange(file->file(), set), IoError);
    file.reset();
    std::string foreign = testing::readFile(path);
    foreign[static_cast<std::size_t>(set.images.back().offset) + 20] ^= 0x55;
    testing::writeFile(path, foreign);
    EXPECT_EQ(recoverChange(env(), path, false), Recovery::kForeign);
    EXPECT_EQ(testing::readFile(path), foreign);
    EXPECT_FALSE(env().infoAt(journalPathOf(path)));
  }
  {  // A journal cut short is dropped; a journal in the way stops a change.
    testing::writeFile(path, before);
    testing::writeFile(journalPathOf(path), "KUVO2IXJ and then nothing");
    auto file = IndexFile::open(path, env(), DbFile::Mode::kReadWrite);
    TagEditor editor(*file, 0);
    editor.insert(key(951, 30), 401);
    EXPECT_THROW(applyChange(file->file(), editor.changes()), LockedError);
    EXPECT_EQ(recoverChange(env(), path, true), Recovery::kNothing);
    EXPECT_EQ(testing::readFile(path), before);
    EXPECT_FALSE(env().infoAt(journalPathOf(path)));
  }
}

}  // namespace
}  // namespace kuvo::table::cdx
