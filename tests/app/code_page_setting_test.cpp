/*
 * Runs codePageSetting over a table of texts: a known number passes with or without "cp" in any
 * letter case and with blanks around it, anything else names no page.
 */
#include "app/code_page_setting.h"

#include <gtest/gtest.h>

namespace kuvo::app {
namespace {

TEST(CodePageSetting, NumbersWithOrWithoutTheirPrefix) {
  struct Case {
    const char* setting;
    int page;  // 0: names none
  } cases[] = {{"850", 850}, {"cp850", 850}, {"CP850", 850}, {"Cp1252", 1252}, {" 852 ", 852},
               {"437", 437}, {"cp", 0},      {"850x", 0},    {"utf-8", 0},     {"999", 0},
               {"", 0},      {"cp-850", 0},  {"12345678", 0}};
  for (const auto& c : cases) {
    const auto page = codePageSetting(c.setting);
    if (c.page == 0) {
      EXPECT_FALSE(page.has_value()) << '"' << c.setting << '"';
    } else {
      // Asserted, not just expected, because the next check dereferences the optional.
      ASSERT_TRUE(page.has_value()) << '"' << c.setting << '"';
      EXPECT_EQ(codepage::codePageNumber(*page), c.page) << c.setting;
    }
  }
}

}  // namespace
}  // namespace kuvo::app
