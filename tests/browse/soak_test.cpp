// Random key presses fed to the browse over the in-memory console, on an
// indexed table with memos: no crash, the grid's invariants after every
// key, and the table and index sound at the end. KUVO2_SOAK_KEYS sets how
// many (the long run uses 100,000).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "browse/my_browse.h"
#include "platform/console/key_codes.h"
#include "platform/ntx/ntx_build.h"
#include "platform/ntx/ntx_check.h"
#include "platform/ntx/ntx_order.h"
#include "support/browse_fixture.h"

namespace kuvo {
namespace {

namespace keys = console::keys;

int randomKey(std::mt19937& rng) {
  static const int kMoves[] = {keys::kUp, keys::kDown, keys::kLeft, keys::kRight, keys::kPgUp, keys::kPgDn,
                               keys::kHome, keys::kEnd, keys::kCtrlLeft, keys::kCtrlRight, keys::kCtrlHome,
                               keys::kCtrlEnd, keys::kCtrlPgUp, keys::kCtrlPgDn};
  int kind = static_cast<int>(rng() % 100);
  if (kind < 45) return kMoves[rng() % (sizeof kMoves / sizeof *kMoves)];
  if (kind < 55) return keys::kEnter;
  if (kind < 63) return 272 + static_cast<int>(rng() % 35);  // the ALT letter ranges and the gaps
  if (kind < 68) return 376 + static_cast<int>(rng() % 11);  // ALT digits and 386
  if (kind < 85) return 32 + static_cast<int>(rng() % 224);  // printable, code page 437
  if (kind < 88) return keys::kF1;
  if (kind < 92) return keys::kEsc;
  static const int kOther[] = {keys::kDel, keys::kBackspace, keys::kIns, keys::kCtrlY, keys::kTab, -1, -30, 0};
  return kOther[rng() % (sizeof kOther / sizeof *kOther)];
}

TEST(Soak, RandomKeysKeepEverythingSound) {
  const char* env = std::getenv("KUVO2_SOAK_KEYS");
  const long total = env ? std::atol(env) : 20000;
  std::vector<testing::BrowseFixture::Row> rows;
  for (int i = 0; i < 60; ++i) rows.push_back({"NAME " + std::to_string(i % 13), (i % 7) * 1.5 - 4, 19900101 + (i % 28)});
  testing::BrowseFixture f(rows);
  const std::string index = f.dir.path("people.ntx");
  table::createNtxIndex(*f.t, "NAME", index, false);
  f.t->setOrder(table::openNtxIndex(*f.t, index));

  std::mt19937 rng(4242);
  for (long i = 0; i < total; ++i) f.term.keyboard.type(randomKey(rng), rng() % 500 == 0 ? 200.0 : 0.0);
  f.term.keyboard.setFallback(keys::kEsc);  // the last browse ends when the keys run out

  long checks = 0;
  f.ctx->afterKey = [&](grid::Browse& b) {
    b.checkInvariants();
    ASSERT_LE(f.t->recno(), f.t->recordCount() + 1);
    ++checks;
  };
  int browses = 0;
  while (!f.term.keyboard.exhausted()) {
    MyBrowse(*f.ctx, 2, 5, 21, 73);  // Esc ends a browse; the next one goes on
    ++browses;
  }
  EXPECT_GT(checks, total / 2);
  EXPECT_GT(browses, 1);
  auto report = table::checkNtxIndex(*f.t, index);
  EXPECT_TRUE(report.ok()) << (report.problems.empty() ? "" : report.problems[0]);
  EXPECT_EQ(testing::canonicalDump(*f.t), testing::independentDump(f.path));
}

}  // namespace
}  // namespace kuvo
