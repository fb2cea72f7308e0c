// Whole-screen goldens: a screen's every cell (text and colour) compared
// with a file under tests/goldens, with a readable diff of the rows that
// differ. With KUVO2_UPDATE_GOLDENS=1 in the environment the file is
// written from the screen instead (look at the diff before committing).
//
// File layout: the text rows between "|" marks, then one row of letters per
// screen row standing for the cells' attributes, then the legend that says
// which attribute each letter is ("a 1E").
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/screen_capture.h"

namespace kuvo::testing {

struct ScreenImage {
  std::vector<std::string> text;                 // UTF-8, one per row
  std::vector<std::vector<std::uint8_t>> attrs;  // one per cell
};

ScreenImage imageOf(const ScreenShot& shot);

// Compares `image` with tests/goldens/<name>.golden.
::testing::AssertionResult matchesGolden(const ScreenImage& image, const std::string& name);

}  // namespace kuvo::testing
