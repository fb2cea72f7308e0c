// The code page of each of the 256 header marks, against the mark table of
// an independent reader (dbfread's codepages module), and every byte of
// the upper half of each single-byte page against Python's codec of it.
#include "platform/codepage/code_page_marks.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/codepage/code_pages.h"
#include "support/family_tables.h"
#include "support/table_files.h"

namespace kuvo::codepage {
namespace {

// One line per mark: "<mark> none", "<mark> unknown", "<mark> <number>
// double" or "<mark> <number>" and the 128 code points of bytes 0x80-0xFF.
constexpr const char* kTheirMarks = R"(
import sys
from dbfread.codepages import codepages
mac = {'mac_roman': 10000, 'mac_greek': 10006, 'mac_cyrillic': 10007, 'mac_latin2': 10029}
double = {'cp932', 'cp936', 'cp949', 'cp950'}
for mark in range(256):
    if mark not in codepages:
        print(mark, 'unknown'); continue
    name = codepages[mark][0]
    if name == 'ascii':
        print(mark, 'none'); continue
    number = mac.get(name) or int(name[2:])
    if name in double:
        print(mark, number, 'double'); continue
    points = []
    for b in range(0x80, 0x100):
        try:
            points.append(ord(bytes([b]).decode(name)))
        except UnicodeDecodeError:
            points.append(0xFFFD)
    print(mark, number, ' '.join(str(p) for p in points))
)";

TEST(CodePageMarks, AllMarksNameTheCodePagesAnIndependentReaderGivesThem) {
  testing::ScratchDir dir;
  const std::string theirs = testing::runPython(kTheirMarks, dir.path("marks"));
  ASSERT_FALSE(theirs.empty()) << "python3-dbfread is needed for this test";
  std::ostringstream ours;
  for (int mark = 0; mark < 256; ++mark) {
    const MarkedCodePage m = codePageOfMark(static_cast<std::uint8_t>(mark));
    ours << mark << ' ';
    if (m.meaning == MarkedCodePage::Meaning::kNoneStated) {
      ours << "none\n";
      continue;
    }
    if (m.meaning == MarkedCodePage::Meaning::kUnknown) {
      ours << "unknown\n";
      EXPECT_EQ(markProblem(static_cast<std::uint8_t>(mark)).find("unknown code page mark 0x"), 0u);
      continue;
    }
    ours << m.number;
    if (doubleByteCodePage(m.number)) {
      ours << " double\n";
      EXPECT_FALSE(codePageNumbered(m.number).has_value()) << "a double-byte page has no table of bytes";
      EXPECT_NE(markProblem(static_cast<std::uint8_t>(mark)).find("read as 437"), std::string::npos);
      continue;
    }
    const std::optional<CodePage> page = codePageNumbered(m.number);
    ASSERT_TRUE(page.has_value()) << "mark " << mark << " names code page " << m.number << ", which has no table";
    EXPECT_EQ(codePageNumber(*page), m.number);
    EXPECT_EQ(markProblem(static_cast<std::uint8_t>(mark)), "");
    for (int b = 0x80; b < 0x100; ++b) ours << (b == 0x80 ? " " : " ") << static_cast<std::uint32_t>(toUnicode(*page, static_cast<std::uint8_t>(b)));
    ours << '\n';
  }
  // Compared line by line, so that a difference names its mark.
  std::istringstream a(ours.str()), b(theirs);
  std::string lineOurs, lineTheirs;
  int lines = 0;
  while (std::getline(b, lineTheirs)) {
    ASSERT_TRUE(std::getline(a, lineOurs));
    EXPECT_EQ(lineOurs, lineTheirs);
    ++lines;
  }
  EXPECT_EQ(lines, 256);
}

// The marks the design names, and the two that were once swapped.
TEST(CodePageMarks, MarksOfTheCommonPages) {
  struct Case {
    std::uint8_t mark;
    int number;
  } cases[] = {{0x01, 437}, {0x02, 850}, {0x03, 1252}, {0x64, 852}, {0x65, 866}, {0x66, 865},
               {0x26, 866}, {0x08, 865}, {0xC9, 1251}, {0x04, 10000}, {0x7D, 1255}};
  for (const auto& c : cases) EXPECT_EQ(codePageOfMark(c.mark).number, c.number) << int(c.mark);
  EXPECT_EQ(markProblem(0x9F), "unknown code page mark 0x9F, read as 437");
  EXPECT_EQ(markProblem(0x00), "") << "no code page stated is no problem";
}

// Every byte a single-byte page defines comes back from its character;
// an undefined one reads as U+FFFD and no character gives it.
TEST(CodePageMarks, EachPageReadsAndWritesEveryByteBothWays) {
  for (int number : {850, 852, 857, 860, 861, 863, 865, 866, 737, 874, 1250, 1251, 1252, 1253, 1254, 1255, 1256,
                     10000, 10006, 10007, 10029}) {
    SCOPED_TRACE(number);
    const std::optional<CodePage> page = codePageNumbered(number);
    ASSERT_TRUE(page.has_value());
    int undefined = 0;
    for (int b = 0x20; b < 0x100; ++b) {
      if (b == 0x7F) continue;
      const char32_t c = toUnicode(*page, static_cast<std::uint8_t>(b));
      if (c == 0xFFFD) {
        ++undefined;
        continue;
      }
      EXPECT_EQ(fromUnicode(*page, c), std::optional<std::uint8_t>(static_cast<std::uint8_t>(b))) << b;
    }
    EXPECT_EQ(fromUnicode(*page, 0xFFFD), std::nullopt);
    EXPECT_LT(undefined, 128);
  }
}

}  // namespace
}  // namespace kuvo::codepage
