/*
 * Runs the text helpers over tables of inputs and expected results, and a failure names the input
 * of its row. Helpers that edit their argument get a new std::string copied from the row, so no
 * row sees what an earlier one left. Where such a helper returns its argument, the test compares
 * addresses as well as text. Inputs that suit no table, such as parts beyond 255 characters or a
 * null pointer, are checked on their own.
 */
#include "text/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

TEST(FixSlashesTest, MakesOneBackslashOfEverySeparatorRun) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"a/b", "a\\b"},
      {"a//b", "a\\b"},
      {"a\\/b", "a\\b"},
      {"a/\\b", "a\\b"},
      {"a\\\\\\b", "a\\b"},
      {"//a", "\\a"},           // the first character stays
      {"\\\\a", "\\a"},
      {"a/\\/b/", "a\\b\\"},
      {"/", "\\"},
      {"C:/SRC//X/", "C:\\SRC\\X\\"},
      {"", ""},
      {"abc.c", "abc.c"},
      {"a b\tc", "a b\tc"},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    fix_slashes(text);
    EXPECT_EQ(text, c.out) << "input " << c.in;
  }
}

// The directory ends with the last separator, and the extension starts at the last dot after it:
// ..\A.B.C gives ../ then A.B then .C. In each row the four parts joined make up the rewritten
// text, so nothing is lost in the split.
TEST(SplitPathTest, TakesANameApart) {
  struct Case {
    const char* in;
    const char* drive;
    const char* directory;
    const char* base;
    const char* extension;
    const char* rewritten;  // the input text afterwards
  };
  const Case cases[] = {
      {"C:\\DB\\NAME.DBF", "C:", "/DB/", "NAME", ".DBF", "C:/DB/NAME.DBF"},
      {"C:", "C:", "", "", "", "C:"},
      {"X", "", "", "X", "", "X"},
      {"C:FOO.DBF", "C:", "", "FOO", ".DBF", "C:FOO.DBF"},
      {"..\\A.B.C", "", "../", "A.B", ".C", "../A.B.C"},
      {"D.1\\NAME", "", "D.1/", "NAME", "", "D.1/NAME"},   // the dot is in the directory
      {".CFG", "", "", "", ".CFG", ".CFG"},
      {"DB\\", "", "DB/", "", "", "DB/"},
      {"a/b\\c", "", "a/b/", "c", "", "a/b/c"},
      {"NAME.", "", "", "NAME", ".", "NAME."},
      {":X", "", "", ":X", "", ":X"},                      // ':' must be the second character
      {"ab:c", "", "", "ab:c", "", "ab:c"},
      {"", "", "", "", "", ""},
  };
  for (const Case& c : cases) {
    std::string path = c.in;
    PathParts parts{"old", "old", "old", "old"};  // every part must be overwritten
    split_path(path, parts);
    EXPECT_EQ(parts.drive, c.drive) << "input " << c.in;
    EXPECT_EQ(parts.directory, c.directory) << "input " << c.in;
    EXPECT_EQ(parts.base, c.base) << "input " << c.in;
    EXPECT_EQ(parts.extension, c.extension) << "input " << c.in;
    EXPECT_EQ(path, c.rewritten) << "input " << c.in;
  }
}

TEST(SplitPathTest, CutsEachPartAt255Characters) {
  const std::string dir(299, 'd');
  const std::string base(300, 'b');
  const std::string ext = "." + std::string(300, 'e');
  // The directory part is 299 letters and a separator, 300 characters. The cut at 255 drops 44
  // letters and the separator, so no slash ends the expected directory.
  std::string path = "C:" + dir + "\\" + base + ext;
  PathParts parts;
  split_path(path, parts);
  EXPECT_EQ(parts.drive, "C:");
  EXPECT_EQ(parts.directory, std::string(255, 'd'));
  EXPECT_EQ(parts.base, std::string(255, 'b'));
  // The dot counts towards the limit: a dot and 254 letters remain.
  EXPECT_EQ(parts.extension, ext.substr(0, 255));
  // The input itself is rewritten whole, not cut.
  EXPECT_EQ(path, "C:" + dir + "/" + base + ext);

  // parts still holds the long values of the first call, so this call must replace them.
  std::string exact = std::string(254, 'd') + "/N";
  split_path(exact, parts);
  EXPECT_EQ(parts.directory, std::string(254, 'd') + "/");  // 255 with the separator
  EXPECT_EQ(parts.base, "N");
}

TEST(SqueezeSpacesTest, TrimsAndShrinksBlankRuns) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"  a   b  ", "a b"},
      {"   ", ""},
      {"a  ", "a"},
      {"  a", "a"},
      {"a\tb", "a\tb"},          // a tab is no blank
      {"\t a \t", "\t a \t"},
      {"a  b", "a b"},
      {"a b  c   d", "a b c d"},
      {"ab", "ab"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    EXPECT_EQ(&squeeze_spaces(text), &text);
    EXPECT_EQ(text, c.out) << "input '" << c.in << "'";
  }
}

TEST(RtrimTest, RemovesTrailingBlanksOnly) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"ab  ", "ab"},
      {"  ab", "  ab"},
      {"   ", ""},
      {"a b ", "a b"},
      {"ab\t", "ab\t"},
      {"ab\t ", "ab\t"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    EXPECT_EQ(&rtrim(text), &text);
    EXPECT_EQ(text, c.out) << "input '" << c.in << "'";

    // The char* overload edits in place too. Sixteen bytes hold the longest row, four characters,
    // and its null; a row over 15 would be cut by snprintf.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%s", c.in);
    EXPECT_EQ(rtrim(buffer), buffer);
    EXPECT_STREQ(buffer, c.out) << "input '" << c.in << "'";
  }
  EXPECT_EQ(rtrim(static_cast<char*>(nullptr)), nullptr);
}

// Results are taken modulo 2^32 and read as signed: 4294967301 - 4294967296 = 5, and -2147483649 +
// 4294967296 = 2147483647.
TEST(Atol32Test, ConvertsAsAtolDoesWithA32BitWrap) {
  struct Case {
    const char* in;
    int32_t out;
  };
  const Case cases[] = {
      {"0", 0},
      {"12", 12},
      {"12x", 12},
      {"-5", -5},
      {"+7", 7},
      {" \t 42", 42},
      {"x12", 0},
      {"", 0},
      {"-", 0},
      {"+-3", 0},
      {"- 3", 0},
      {"1 2", 1},
      {"\n5", 0},                 // only blanks and tabs are skipped
      {"007", 7},
      {"2147483647", INT32_MAX},
      {"2147483648", INT32_MIN},  // wraps
      {"-2147483648", INT32_MIN},
      {"-2147483649", INT32_MAX},
      {"4294967295", -1},
      {"4294967301", 5},
      {"99999999999", 1215752191},  // 99999999999 mod 2^32
  };
  for (const Case& c : cases) {
    EXPECT_EQ(atol32(c.in), c.out) << "input '" << c.in << "'";
  }
}

// Two of the rejected pairs stand just outside the letters: @ comes before A and [ after Z, and
// each differs from its partner by 0x20 alone, as A does from a.
TEST(EqualFoldAsciiTest, FoldsOnlyTheLettersAToZ) {
  EXPECT_TRUE(equal_fold_ascii("Main.C", "mAIN.c"));
  EXPECT_TRUE(equal_fold_ascii("", ""));
  EXPECT_FALSE(equal_fold_ascii("main.c", "main.cc"));
  EXPECT_FALSE(equal_fold_ascii("@", "`"));     // 0x40 and 0x60 differ by the case bit
  EXPECT_FALSE(equal_fold_ascii("[", "{"));
  EXPECT_FALSE(equal_fold_ascii("\xC4", "\xE4"));  // no folding beyond ASCII
}

}  // namespace
