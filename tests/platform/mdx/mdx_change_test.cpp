// Single-entry changes of .ndx files and .mdx tags under the index change
// journal: random inserts, removes and key changes against a model, with
// splits, new roots, emptied leaves, branches handing on their last child
// and root collapses, checked by the verifier and XBase::Index; what
// inserts and removes answer for unique tags; a kill at every write.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <tuple>

#include "platform/cdx/change_journal.h"
#include "platform/cdx/kill_at_every_write.h"
#include "platform/files/errors.h"
#include "platform/mdx/dbase_key.h"
#include "platform/mdx/index_check.h"
#include "platform/mdx/index_file.h"
#include "platform/mdx/index_samples.h"
#include "platform/mdx/index_writer.h"
#include "platform/mdx/tag_editor.h"
#include "support/table_files.h"
#include "support/test_environment.h"

namespace kuvo::table::mdx {
namespace {

using cdx::applyChange;
using cdx::journalPathOf;
using cdx::Recovery;
using cdx::recoverChange;

system::Environment& env() { return system::systemEnvironment(); }

struct Layout {
  const char* file;
  char type;
  bool descending;
};

// Key number `n` of a tag of `type`: few distinct values, so that equal
// keys run across leaves.
std::string keyOf(char type, bool mdx, int n) {
  if (type == 'C') return textKey(n, 30);
  const double v = (n - 200) * 1.25;
  return mdx ? bcdKeyOf(v) : doubleKey(v);
}

// An .mdx of numbers gets blocks of one page, to grow deep trees.
void build(const std::string& path, char type, bool descending, const Entries& sorted, bool unique = false) {
  const bool mdx = path.ends_with(".mdx");
  TagDefinition d = definitionOf("T", type, type == 'C' ? 30 : mdx ? 12 : 8, sorted);
  d.descending = descending;
  d.unique = unique;
  if (mdx) {
    // A first tag beside ours, so the file's other tag must stay intact.
    writeMdxFile(env(), path, "T", {definitionOf("OTHER", 'C', 30, {{textKey(1, 30), 1}, {textKey(2, 30), 2}}), d}, true,
                 type == 'N' ? 1 : 2);
  } else {
    writeNdxFile(env(), path, d);
  }
}

TEST(MdxChange, RandomInsertsAndRemovesKeepTheTreeSoundAndInOrder) {
  const Layout layouts[] = {{"c.ndx", 'C', false}, {"n.ndx", 'N', false}, {"c.mdx", 'C', false},
                            {"n.mdx", 'N', false}, {"down.mdx", 'C', true}};
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.file);
    testing::ScratchDir dir;
    const std::string path = dir.path(l.file);
    const bool mdx = path.ends_with(".mdx");
    const std::size_t tag = mdx ? 1 : 0;
    std::mt19937 rng(11);
    const TagOrder order(l.type == 'C' ? KeyForm::kCharacter : mdx ? KeyForm::kBcd : KeyForm::kDouble, l.descending);
    auto less = [&](const std::pair<std::string, std::uint32_t>& a, const std::pair<std::string, std::uint32_t>& b) {
      return order.compare(a.first, a.second, b.first, b.second) < 0;
    };
    std::set<std::pair<std::string, std::uint32_t>, decltype(less)> model(less);
    Entries start;
    for (std::uint32_t r = 1; r <= 300; ++r) start.emplace_back(keyOf(l.type, mdx, static_cast<int>(r % 97)), r);
    build(path, l.type, l.descending, sortedFor(start, order, false));
    model.insert(start.begin(), start.end());

    std::uint32_t nextRecord = 301;
    testing::TestEnvironment quick;
    quick.skipFlushes();  // durability is the kill test's business
    int depth = 0;
    for (int step = 0; step < 1500; ++step) {
      auto file = IndexFile::open(path, quick, DbFile::Mode::kReadWrite);
      TagEditor editor(*file, tag);
      // Grow first (splits, new roots), then shrink (emptied leaves,
      // branches handing on children, root collapses), with a key change
      // (remove + insert) now and then.
      const bool grow = step < 600 ? rng() % 4 != 0 : rng() % 10 == 0;
      if (grow || model.empty()) {
        const auto e = std::make_pair(keyOf(l.type, mdx, static_cast<int>(rng() % 400)), nextRecord++);
        ASSERT_EQ(editor.insert(e.first, e.second), TagEditor::Result::kDone);
        model.insert(e);
      } else {
        auto it = model.begin();
        std::advance(it, static_cast<long>(rng() % model.size()));
        const auto e = *it;
        ASSERT_EQ(editor.remove(e.first, e.second), TagEditor::Result::kDone);
        model.erase(e);
        if (step % 5 == 0) {
          const auto moved = std::make_pair(keyOf(l.type, mdx, static_cast<int>(rng() % 400)), e.second);
          ASSERT_EQ(editor.insert(moved.first, moved.second), TagEditor::Result::kDone);
          model.insert(moved);
        }
      }
      applyChange(file->file(), editor.changes());
      file->reload();
      ASSERT_FALSE(env().infoAt(journalPathOf(path)));
      const CheckReport report = checkIndexFile(*file);
      ASSERT_TRUE(report.ok()) << "step " << step << ": " << report.problem;
      ASSERT_EQ(report.entries, model.size() + (mdx ? 2 : 0));
      depth = std::max(depth, checkTag(*file, tag).depth);
      if (step % 50 == 0 || step == 1499) {
        ASSERT_EQ(walked(*file, tag), Entries(model.begin(), model.end())) << step;
      }
      if (mdx) {
        ASSERT_EQ(file->mdxHeader().pages * 512ull, file->size());
      }
    }
    EXPECT_GE(depth, 3);  // the tree grew roots and lost them again
    // Down to one entry and then none: one root leaf again.
    const Entries full(model.begin(), model.end());
    for (std::size_t keep : {std::size_t{1}, std::size_t{0}}) {
      auto file = IndexFile::open(path, quick, DbFile::Mode::kReadWrite);
      TagEditor editor(*file, tag);
      while (model.size() > keep) {
        auto it = model.begin();
        std::advance(it, static_cast<long>(rng() % model.size()));
        ASSERT_EQ(editor.remove(it->first, it->second), TagEditor::Result::kDone);
        model.erase(it);
      }
      applyChange(file->file(), editor.changes());
      file->reload();
      const CheckReport report = checkTag(*file, tag);
      ASSERT_TRUE(report.ok()) << report.problem;
      EXPECT_EQ(report.depth, 1);
      EXPECT_EQ(report.entries, keep);
      EXPECT_EQ(walked(*file, tag), Entries(model.begin(), model.end()));
    }
    {  // and all back in one change, in random order
      Entries shuffled = full;
      std::shuffle(shuffled.begin(), shuffled.end(), rng);
      auto file = IndexFile::open(path, quick, DbFile::Mode::kReadWrite);
      TagEditor editor(*file, tag);
      for (const auto& [k, r] : shuffled) ASSERT_EQ(editor.insert(k, r), TagEditor::Result::kDone);
      applyChange(file->file(), editor.changes());
      file->reload();
      const CheckReport report = checkIndexFile(*file);
      ASSERT_TRUE(report.ok()) << report.problem;
      EXPECT_EQ(walked(*file, tag), full);
      if (mdx) {
        EXPECT_EQ(walked(*file, 0), (Entries{{textKey(1, 30), 1}, {textKey(2, 30), 2}}));
      }
    }
    // XBase::Index reads every .mdx node as 1024 bytes whatever the
    // header's block size, so it cannot read the last node of a file of
    // one-page blocks: those are compared by our walk only (the build test
    // compares BCD tags of two-page blocks with it).
    if (!(mdx && l.type == 'N')) expectXBaseLists(path, mdx ? "T" : "", full, !mdx && l.type != 'C');
  }
}

TEST(MdxChange, WhatInsertsAndRemovesAnswer) {
  testing::ScratchDir dir;
  for (const char* name : {"u.ndx", "u.mdx"}) {
    const std::string path = dir.path(name);
    const std::size_t tag = std::string(name).ends_with(".mdx") ? 1 : 0;
    for (const bool unique : {false, true}) {
      SCOPED_TRACE(std::string(name) + (unique ? " unique" : " plain"));
      build(path, 'C', false, {{textKey(1, 30), 1}, {textKey(2, 30), 2}}, unique);
      auto file = IndexFile::open(path, env(), DbFile::Mode::kReadWrite);
      TagEditor editor(*file, tag);
      EXPECT_EQ(editor.insert(textKey(2, 30), 2), TagEditor::Result::kAlreadyThere);
      EXPECT_EQ(editor.insert(textKey(2, 30), 5), unique ? TagEditor::Result::kKeyTaken : TagEditor::Result::kDone);
      EXPECT_EQ(editor.remove(textKey(3, 30), 3), TagEditor::Result::kNotThere);
      EXPECT_EQ(editor.remove(textKey(1, 30), 2), TagEditor::Result::kNotThere);
      EXPECT_THROW(editor.insert("short", 9), std::invalid_argument);
      EXPECT_THROW(editor.insert(textKey(4, 30), 0), std::invalid_argument);
    }
    // No change, no images.
    auto file = IndexFile::open(path, env(), DbFile::Mode::kReadWrite);
    TagEditor idle(*file, tag);
    EXPECT_EQ(idle.remove(textKey(7, 30), 7), TagEditor::Result::kNotThere);
    EXPECT_TRUE(idle.changes().empty());
  }
}

// A record's store touches every tag of a production .mdx: the changes of
// all its tags make one change set, whose new nodes do not collide.
TEST(MdxChange, SeveralTagsChangeInOneChangeSet) {
  testing::ScratchDir dir;
  const std::string path = dir.path("multi.mdx");
  const TagOrder text(KeyForm::kCharacter, false), down(KeyForm::kBcd, true), dates(KeyForm::kDouble, false);
  auto keysOf = [](std::uint32_t r, int salt) {
    return std::make_tuple(textKey(static_cast<int>((r * 7 + salt) % 150), 30), bcdKeyOf(((r * 13 + salt) % 90) * 0.5 - 20),
                           doubleKey(2451545.0 + (r * 3 + salt) % 40));
  };
  std::vector<Entries> models(3);
  for (std::uint32_t r = 1; r <= 200; ++r) {
    const auto [c, n, d] = keysOf(r, 0);
    models[0].emplace_back(c, r);
    models[1].emplace_back(n, r);
    models[2].emplace_back(d, r);
  }
  TagDefinition amount = definitionOf("AMOUNT", 'N', 12, sortedFor(models[1], down, false));
  amount.descending = true;
  writeMdxFile(env(), path, "MULTI",
               {definitionOf("NAME", 'C', 30, sortedFor(models[0], text, false)), amount,
                definitionOf("BORN", 'D', 8, sortedFor(models[2], dates, false))});
  {
    auto file = IndexFile::open(path, env(), DbFile::Mode::kReadWrite);
    FileEditor editor(*file);
    // Records 1-80 change every key; 300-459 are appended.
    for (std::uint32_t r = 1; r <= 80; ++r) {
      const auto [c0, n0, d0] = keysOf(r, 0);
      const auto [c1, n1, d1] = keysOf(r, 1);
      ASSERT_EQ(editor.tag(0).remove(c0, r), TagEditor::Result::kDone);
      ASSERT_EQ(editor.tag(1).remove(n0, r), TagEditor::Result::kDone);
      ASSERT_EQ(editor.tag(2).remove(d0, r), TagEditor::Result::kDone);
      ASSERT_EQ(editor.tag(0).insert(c1, r), TagEditor::Result::kDone);
      ASSERT_EQ(editor.tag(1).insert(n1, r), TagEditor::Result::kDone);
      ASSERT_EQ(editor.tag(2).insert(d1, r), TagEditor::Result::kDone);
      models[0][r - 1].first = c1;
      models[1][r - 1].first = n1;
      models[2][r - 1].first = d1;
    }
    for (std::uint32_t r = 300; r < 460; ++r) {
      const auto [c, n, d] = keysOf(r, 2);
      ASSERT_EQ(editor.tag(0).insert(c, r), TagEditor::Result::kDone);
      ASSERT_EQ(editor.tag(1).insert(n, r), TagEditor::Result::kDone);
      ASSERT_EQ(editor.tag(2).insert(d, r), TagEditor::Result::kDone);
      models[0].emplace_back(c, r);
      models[1].emplace_back(n, r);
      models[2].emplace_back(d, r);
    }
    const cdx::ChangeSet set = editor.changes();
    for (std::size_t i = 1; i < set.images.size(); ++i)
      ASSERT_GE(set.images[i].offset, set.images[i - 1].offset + set.images[i - 1].after.size()) << "images overlap";
    applyChange(file->file(), set);
  }
  auto file = IndexFile::open(path, env());
  const CheckReport report = checkIndexFile(*file, 459);
  ASSERT_TRUE(report.ok()) << report.problem;
  EXPECT_EQ(file->mdxHeader().pages * 512ull, file->size());
  const TagOrder* orders[] = {&text, &down, &dates};
  const char* names[] = {"NAME", "AMOUNT", "BORN"};
  for (std::size_t t = 0; t < 3; ++t) {
    SCOPED_TRACE(names[t]);
    const Entries want = sortedFor(models[t], *orders[t], false);
    EXPECT_EQ(walked(*file, t), want);
    expectXBaseLists(path, names[t], want, false);
  }
}

// A change that splits leaves and the root and removes entries, applied
// under a failing write at every position in turn. Each run leaves the
// old file (undone at once or by recovery) or, recovering forward, the new
// one; never anything else.
TEST(MdxChange, AKillAtEveryWriteIsUndoneOrFinished) {
  testing::ScratchDir dir;
  // k.ndx and k.mdx: one tag changed; both.mdx: both tags of the file in
  // one change set.
  for (const char* name : {"k.ndx", "k.mdx", "both.mdx"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.path(name);
    const std::size_t tag = std::string(name).ends_with(".mdx") ? 1 : 0;
    Entries start;
    for (std::uint32_t r = 1; r <= 60; ++r) start.emplace_back(textKey(static_cast<int>(r), 30), r);
    build(path, 'C', false, sortedFor(start, TagOrder(KeyForm::kCharacter, false), false));
    const std::string before = testing::readFile(path);

    auto edit = [](TagEditor& editor) {
      for (int i = 0; i < 70; ++i) editor.insert(textKey(1000 + i, 30), static_cast<std::uint32_t>(500 + i));
      editor.remove(textKey(5, 30), 5);
      editor.remove(textKey(17, 30), 17);
    };
    auto change = [&](IndexFile& file) {
      if (std::string(name) == "both.mdx") {
        FileEditor editor(file);
        edit(editor.tag(1));
        edit(editor.tag(0));
        return editor.changes();
      }
      TagEditor editor(file, tag);
      edit(editor);
      return editor.changes();
    };
    {
      auto file = IndexFile::open(path, env(), DbFile::Mode::kReadWrite);
      applyChange(file->file(), change(*file));
    }
    const std::string after = testing::readFile(path);
    ASSERT_GT(after.size(), before.size());

    cdx::killAtEveryWrite<IndexFile>(path, before, after, change, [](const std::string& p) {
      auto reopened = IndexFile::open(p, env());
      const CheckReport report = checkIndexFile(*reopened);
      EXPECT_TRUE(report.ok()) << report.problem;
    });
  }
}

}  // namespace
}  // namespace kuvo::table::mdx
