/*
 * Checks the banner line and the About box on a terminal held in memory. The banner test moves the
 * clock's date and compares the text that comes back. The About tests go through runAbout, which
 * fills a console with dots, queues a key, lets About run and returns the screen captured at the
 * key wait, together with the regions saved before and after and the tones played.
 */
#include <gtest/gtest.h>

#include "screens/about.h"
#include "screens/banner.h"
#include "screens/maker_texts.h"
#include "support/memory_terminal.h"
#include "support/screen_capture.h"

namespace kuvo {
namespace {

using testing::MemoryTerminal;

TEST(Banner, YearRangeOnlyAfterTheFirstYear) {
  MemoryTerminal t;
  t.clock.setDate({1998, 12, 31});
  EXPECT_EQ(yearRange(t.env), "");
  // 48 characters without a year range; the 7 of " - 2024" make the 55 expected below.
  EXPECT_EQ(Blisernum(t.env).size(), 48u);
  EXPECT_EQ(Blisernum(t.env), std::string(maker::kNoticePrefix) + maker::kOwnerName + maker::kProductTag + "1.00 OS/2");
  t.clock.setDate({1997, 1, 1});
  EXPECT_EQ(yearRange(t.env), "");
  t.clock.setDate({2024, 1, 1});
  EXPECT_EQ(yearRange(t.env), " - 2024");
  std::string banner = Blisernum(t.env);
  EXPECT_EQ(banner.size(), 55u);
  // 9 characters of prefix and 7 of range make 16, so the range stands right after the prefix.
  EXPECT_EQ(banner.substr(0, 16), std::string(maker::kNoticePrefix) + " - 2024");
  EXPECT_NE(banner.find("1998  - 2024"), std::string::npos);  // two blanks before the hyphen
  EXPECT_NE(banner.find("KUVO/2"), std::string::npos);
}

// About on a screen of dots; the screen as it stands while About waits for its key.
testing::ScreenShot runAbout(int lang, std::string& before, std::string& after, std::vector<int>& tones) {
  testing::ManualClock clock(36000, {2026, 12, 16});
  testing::MemoryDisplay display;
  Settings settings;
  settings.nLang = lang;
  testing::ScriptedKeyboard keys(clock);
  keys.type(' ');
  testing::CapturingKeyboard capture(keys);
  console::Console con(25, 80, display, capture, clock);
  capture.watch(con);
  for (int r = 0; r < 25; ++r) con.writeAt(r, 0, std::string(80, '.'), "W/N");
  before = con.saveRegion(0, 0, 24, 79);
  Env env{con, settings};
  About(env);
  after = con.saveRegion(0, 0, 24, 79);
  for (const auto& tone : display.tones()) tones.push_back(tone.frequency);
  EXPECT_EQ(capture.shots.size(), 1u);
  // The EXPECT above does not end the function, so at() throws here when no shot was taken.
  return capture.shots.at(0);
}

TEST(About, RowsColoursMelodyAndRestore) {
  std::string before, after;
  std::vector<int> tones;
  const testing::ScreenShot a = runAbout(2, before, after, tones);
  ASSERT_EQ(a.rows.size(), 25u);
  auto at = [&](int r, int c, int n) { return a.text(r, c, n); };
  EXPECT_EQ(at(4, 39, 33), std::string(maker::kNoticePrefix) + " - 2026" + maker::kOwnerName);
  EXPECT_EQ(at(6, 43, 24), maker::kAddress1);
  EXPECT_EQ(at(7, 43, 24), maker::kAddress2);
  EXPECT_EQ(at(8, 43, 24), maker::kAddress3);
  EXPECT_EQ(at(10, 41, 32), "        Edició 1.00 OS/2        ");
  // The sign takes several bytes in UTF-8, so std::string(32, c) cannot build this row.
  EXPECT_EQ(at(11, 41, 32), [] { std::string s; for (int i = 0; i < 32; ++i) s += "≈"; return s; }());
  EXPECT_EQ(at(14, 38, 29), maker::kContact);
  EXPECT_EQ(at(2, 35, 1), "╔");
  EXPECT_EQ(at(16, 75, 1), "╝");
  EXPECT_EQ(at(3, 36, 1), "┌");
  EXPECT_EQ(at(15, 74, 1), "┘");
  // The high digit is the background, the low one the foreground: 0x1F is bright white (F) on blue
  // (1).
  EXPECT_EQ(a.attr(2, 35), 0x1F);   // W+/B outer frame
  EXPECT_EQ(a.attr(6, 50), 0x1F);   // texts
  EXPECT_EQ(a.attr(3, 36), 0x19);   // raised box: B+/B
  EXPECT_EQ(a.attr(15, 74), 0x10);  // N/B
  EXPECT_EQ(a.attr(12, 50), 0x11);  // the box's blue panel
  EXPECT_EQ(a.attr(2, 34), 0x07);   // outside untouched
  EXPECT_EQ(tones, (std::vector<int>{200, 300, 400, 500, 500, 500, 100}));
  EXPECT_EQ(after, before);
}

TEST(About, SpanishDiffersOnlyInTheEditionLine) {
  std::string b1, a1, b2, a2;
  std::vector<int> t1, t2;
  const testing::ScreenShot ca = runAbout(2, b1, a1, t1), es = runAbout(1, b2, a2, t2);
  for (int r = 0; r < 25; ++r) {
    // Row 10 holds the edition, whose word is one letter longer in Spanish.
    if (r == 10) continue;
    EXPECT_EQ(ca.rows[r], es.rows[r]) << r;
  }
  EXPECT_NE(es.text(10).find("Edición 1.00 OS/2"), std::string::npos);
}

}  // namespace
}  // namespace kuvo
