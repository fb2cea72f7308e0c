/*
 * Checks how the program's words become a CommandLine, mostly through tables of cases. Each word
 * list gets a program name in front, goes through normaliseArguments, which trims and pads it, and
 * then through readCommandLine together with a working directory. The expected values pin down
 * which word is taken as table, index, option or further index, and which texts switch the
 * language or the info flag.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace kuvo::app {
namespace {

// The name in front stands where argv[0] would: normaliseArguments leaves it out, so the first of
// `words` becomes the table name.
CommandLine read(std::initializer_list<const char*> words, const std::string& cwd = "/work") {
  std::vector<const char*> argv = {"kuvo2"};
  argv.insert(argv.end(), words.begin(), words.end());
  return readCommandLine(normaliseArguments(static_cast<int>(argv.size()), argv.data()), cwd);
}

TEST(CommandLine, ArgumentsAreTrimmedAndOnlyFourCountUnlessTheyNameIndexes) {
  auto args = normaliseArguments(7, std::vector<const char*>{"kuvo2", "  t.dbf ", "   ", "a b", "x", "FIFTH", "INFO"}.data());
  EXPECT_EQ(args[0], "t.dbf");
  EXPECT_EQ(args[1], "");
  EXPECT_EQ(args[2], "a b");
  EXPECT_EQ(args[3], "x");
  auto cl = read({"T.DBF", "I.NTX", "", "", "INFO"});  // a fifth argument that is no index changes nothing
  EXPECT_FALSE(cl.info);
  EXPECT_TRUE(cl.furtherIndexes.empty());
  // Even without a word from the user there are four entries, so the first four can be read
  // without a size check.
  EXPECT_EQ(normaliseArguments(1, std::vector<const char*>{"kuvo2"}.data()).size(), 4u);
}

// Words from the third on are joined into the options without a separator, and those ending in
// .ntx, in any letter case, are listed as further indexes as well. The ending is looked for in
// each word, not in the joined text: "B.NTX.OLD" and "NTX" join to a text ending in NTX, yet list
// nothing. In the last case BAK, in the index's place, is an option word, so the index stays empty
// and BAK goes behind the others: "B.NTXBAK".
TEST(CommandLine, FurtherIndexes) {
  struct Case {
    std::vector<const char*> words;
    std::string index, options;
    std::vector<std::string> further;
    int lang;
  } cases[] = {
      {{"T.DBF", "A.NTX", "B.NTX", "C.ntx"}, "A.NTX", "B.NTXC.ntx", {"B.NTX", "C.ntx"}, 2},
      {{"T.DBF", "A.NTX", "BAK", "b.Ntx", "d/e.NTX"}, "A.NTX", "BAKb.Ntxd/e.NTX", {"b.Ntx", "d/e.NTX"}, 2},
      {{"T.DBF", "A.NTX", "CAS", "", "", "B.NTX"}, "A.NTX", "CASB.NTX", {"B.NTX"}, 1},
      {{"T.DBF", "A.NTX", "B.NTX", "CAS"}, "A.NTX", "B.NTXCAS", {"B.NTX"}, 1},
      {{"T.DBF", "A.NTX", "", "", "CASA.NTX"}, "A.NTX", "CASA.NTX", {"CASA.NTX"}, 1},  // its option word acts
      {{"T.DBF", "A.NTX", "B.NTX.OLD", "NTX"}, "A.NTX", "B.NTX.OLDNTX", {}, 2},  // no .ntx ending: no index
      {{"T.DBF", "BAK", "B.NTX"}, "", "B.NTXBAK", {"B.NTX"}, 2},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv = {"kuvo2"};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    auto cl = readCommandLine(normaliseArguments(static_cast<int>(argv.size()), argv.data()), "/work");
    // Each case has at least three words, which this label relies on.
    const std::string label = std::to_string(c.words.size()) + " words, third " + c.words[2];
    EXPECT_EQ(cl.cIndex, c.index) << label;
    EXPECT_EQ(cl.cOptions, c.options) << label;
    EXPECT_EQ(cl.furtherIndexes, c.further) << label;
    EXPECT_EQ(cl.nLang, c.lang) << label;
  }
}

// A second word is an option only when it is exactly BAK or CAS; "CASBAK" there is an index name,
// yet the CAS inside it still selects language 1. The search for words is by upper-case text
// anywhere: INFORME.DBF sets info through its INFO, and "TCA" with "S" reads as "TCAS", which
// contains CAS.
TEST(CommandLine, Cases) {
  struct Case {
    std::vector<const char*> words;
    std::string file, index, options;
    int lang;
    bool info;
  } cases[] = {
      {{}, "", "", "", 2, false},
      {{"ABOUT"}, "ABOUT", "", "", 2, true},
      {{"SOBRE"}, "SOBRE", "", "", 2, true},
      {{"INFO", "CAS"}, "INFO", "", "CAS", 1, true},
      {{"INFORME.DBF"}, "INFORME.DBF", "", "", 2, true},
      {{"CASES.DBF"}, "CASES.DBF", "", "", 1, false},
      {{"T.DBF", "bak"}, "T.DBF", "bak", "", 2, false},  // lower case: an index name
      {{"T.DBF", "cas"}, "T.DBF", "cas", "", 2, false},
      {{"T.DBF", "BAK"}, "T.DBF", "", "BAK", 2, false},
      {{"T.DBF", "CAS"}, "T.DBF", "", "CAS", 1, false},
      {{"T.DBF", "I.NTX", "CAS", "BAK"}, "T.DBF", "I.NTX", "CASBAK", 1, false},
      {{"T.DBF", "I.NTX", "CASBAK"}, "T.DBF", "I.NTX", "CASBAK", 1, false},
      {{"T.DBF", "CASBAK"}, "T.DBF", "CASBAK", "", 1, false},  // not exactly a word: an index
      {{"T.DBF", "I.NTX", "BA", "K"}, "T.DBF", "I.NTX", "BAK", 2, false},
      {{"T.DBF", "I.NT", "", "XCA"}, "T.DBF", "I.NT", "XCA", 2, false},
      {{"TCA", "S"}, "TCA", "S", "", 1, false},  // words count across arguments
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv = {"kuvo2"};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    auto cl = readCommandLine(normaliseArguments(static_cast<int>(argv.size()), argv.data()), "/work");
    // The first case has no words, so words[0] is read only after the empty check.
    std::string label = c.words.empty() ? "(none)" : c.words[0] + std::string(c.words.size() > 1 ? " ..." : "");
    EXPECT_EQ(cl.cFile, c.file) << label;
    EXPECT_EQ(cl.cIndex, c.index) << label;
    EXPECT_EQ(cl.cOptions, c.options) << label;
    EXPECT_EQ(cl.nLang, c.lang) << label;
    EXPECT_EQ(cl.info, c.info) << label;
  }
}

TEST(CommandLine, AfterTwoDashesEveryArgumentIsAFileName) {
  struct Case {
    std::vector<const char*> words;
    std::string file, index, options;
    std::vector<std::string> further;
    int lang;
    bool info;
  } cases[] = {
      {{"--", "CASES.DBF"}, "CASES.DBF", "", "", {}, 2, false},
      {{"--", "INFORME.DBF", "BAK"}, "INFORME.DBF", "BAK", "", {}, 2, false},  // BAK is an index name here
      {{"CAS", "--", "INFORME.DBF"}, "INFORME.DBF", "", "CAS", {}, 1, false},  // before it: options only
      {{"BAK", "--", "CAS.DBF", "CAS.NTX", "B.NTX", "C"}, "CAS.DBF", "CAS.NTX", "BAK", {"B.NTX", "C"}, 2, false},
      {{"BAK", "CAS", "--", "T.DBF", "A.NTX"}, "T.DBF", "A.NTX", "BAKCAS", {}, 1, false},
      {{"--"}, "", "", "", {}, 2, false},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv = {"kuvo2"};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    auto cl = readCommandLine(normaliseArguments(static_cast<int>(argv.size()), argv.data()), "/work");
    const std::string label = std::to_string(c.words.size()) + " words, first " + c.words[0];
    EXPECT_EQ(cl.cFile, c.file) << label;
    EXPECT_EQ(cl.cIndex, c.index) << label;
    EXPECT_EQ(cl.cOptions, c.options) << label;
    EXPECT_EQ(cl.furtherIndexes, c.further) << label;
    EXPECT_EQ(cl.nLang, c.lang) << label;
    EXPECT_EQ(cl.info, c.info) << label;
  }
}

TEST(CommandLine, TableNameIsPrefixedUnlessAbsolute) {
  EXPECT_EQ(read({"T.DBF"}, "/work/data").tablePath, "/work/data/T.DBF");
  // The root already ends in a slash, so no second one is put in.
  EXPECT_EQ(read({"T.DBF"}, "/").tablePath, "/T.DBF");
  EXPECT_EQ(read({"sub/T.DBF"}, "/work").tablePath, "/work/sub/T.DBF");
  EXPECT_EQ(read({"/abs/T.DBF"}, "/work").tablePath, "/abs/T.DBF");
  // A drive letter makes a name absolute too, and its backslashes stay as they are.
  EXPECT_EQ(read({"C:\\DATA\\T.DBF"}, "/work").tablePath, "C:\\DATA\\T.DBF");
  // An empty table name is still prefixed, which leaves the directory with its slash.
  EXPECT_EQ(read({}, "/work").tablePath, "/work/");
  auto cl = read({"T.DBF", "idx/I.NTX"}, "/work");
  EXPECT_EQ(cl.cIndex, "idx/I.NTX");  // the index name is never prefixed
}

}  // namespace
}  // namespace kuvo::app
