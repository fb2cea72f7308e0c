// A program killed at every write of one journalled index change: for each
// write n the change dies there (every later write fails too), and the next
// program finishes or undoes it. The file must then be the old one or the
// new one whole, with no journal left, and sound by the format's checker.
// Shared by the .cdx/.idx and the .ndx/.mdx tests, whose changes both go
// through the one change journal.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/cdx/change_journal.h"
#include "platform/files/errors.h"
#include "platform/system/environment.h"
#include "support/table_files.h"
#include "support/test_environment.h"

namespace kuvo::table::cdx {

// `before` and `after` are the file's bytes without and with the whole
// change; `change(file)` makes the change set on an opened file;
// `checkSound(path)` opens the file anew and expects its checker's "sound".
template <class IndexFile, class Change, class CheckSound>
void killAtEveryWrite(const std::string& path, const std::string& before, const std::string& after, Change change,
                      CheckSound checkSound) {
  system::Environment& real = system::systemEnvironment();
  int completed = 0;
  for (int n = 1; completed == 0; ++n) {
    for (bool finish : {false, true}) {
      SCOPED_TRACE("write " + std::to_string(n) + (finish ? ", finished" : ", undone"));
      kuvo::testing::writeFile(path, before);
      kuvo::testing::TestEnvironment test;
      auto file = IndexFile::open(path, test, DbFile::Mode::kReadWrite);
      const ChangeSet set = change(*file);
      test.failNth(kuvo::testing::TestEnvironment::Op::kWrite, n, /*fromThenOn=*/true);  // the program dies here
      bool failed = false;
      try {
        applyChange(file->file(), set);
      } catch (const TableError&) {
        failed = true;
      }
      file.reset();
      test.heal();
      if (!failed) {
        ++completed;
        EXPECT_EQ(kuvo::testing::readFile(path), after);
        EXPECT_EQ(recoverChange(test, path, finish), Recovery::kNothing);
        continue;
      }
      const Recovery r = recoverChange(test, path, finish);
      const std::string now = kuvo::testing::readFile(path);
      if (r == Recovery::kNothing) {
        EXPECT_EQ(now, before);  // died while writing the journal
      } else {
        EXPECT_EQ(now, finish ? after : before);
      }
      EXPECT_FALSE(real.infoAt(journalPathOf(path)));
      checkSound(path);
    }
    ASSERT_LT(n, 200) << "the change never completed";
  }
}

}  // namespace kuvo::table::cdx
