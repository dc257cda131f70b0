#include "platform/wildcard.h"

#include <gtest/gtest.h>

namespace burnstage {
namespace {

TEST(WildcardTest, MatchesAsAWindowsFolderSearch) {
  const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.*", "a.txt", true},
      {"*.*", "README", true},
      {"*.*", ".profile", true},
      {"*", "anything.at.all", true},
      {"*.txt", "a.txt", true},
      {"*.txt", "A.TXT", true},
      {"*.txt", ".txt", true},
      {"*.txt", "a.txt.bak", false},
      {"*.txt", "atxt", false},
      {"a?c", "abc", true},
      {"a?c", "aBc", true},
      {"a?c", "ac", false},
      {"a?c", "abbc", false},
      {"?", "", false},
      {"report*", "Report 2026.doc", true},
      {"*report*", "old-report-2.doc", true},
      {"*a*b", "xaxbxab", true},
      {"*a*b", "xaxbxa", false},
      {"name", "NAME", true},
      {"name", "names", false},
      {"", "a", false},
      // A run of dots and stars that ends the pattern may match nothing.
      {"README.*", "README", true},
      {"a*.*", "abc", true},
      {"*.*.*", "README", true},
      {"a.", "a", true},
      {"*.", "README", true},
      {"*.", "a.txt", true},
      {"a.*b", "a", false},
      {"a.", "ab", false},
      {"*?", "a", true},
      {"*?", "", false},
      // UTF-8 names: '?' is one character of the BMP, letters of every script match
      // either case by their simple uppercase forms.
      {"\xC5\x81*", "\xC5\x82.txt", true},  // L with stroke: capital, small
      {"\xC5\x82*", "\xC5\x81.TXT", true},
      {"\xC3\x89.txt", "\xC3\xA9.TXT", true},  // e acute
      {"\xC3\xA4*", "\xC3\x84.txt", true},     // a diaeresis
      {"\xC3\xA4*", "a.txt", false},
      {"\xCF\x83", "\xCE\xA3", true},    // sigma, capital sigma
      {"\xCE\xA3*", "\xCF\x84", false},  // capital sigma, tau
      {"\xC3\x9F", "\xC3\x9F", true},    // sharp s has no simple uppercase
      {"\xC3\x9F", "ss", false},
      {"\xC3\x9F", "SS", false},
      {"\xC3\x9F", "\xE1\xBA\x9E", false},  // nor is the capital sharp s its case
      {"?.txt", "\xC5\x82.txt", true},      // '?' over two bytes
      {"??.txt", "\xC5\x82.txt", false},
      {"?.txt", "\xE5\x90\x8D.txt", true},  // over three
      {"??.txt", "\xE5\x90\x8D.txt", false},
      // Windows matches UTF-16 code units: a character outside the BMP,
      // four bytes of UTF-8, is two of them.
      {"?.txt", "\xF0\x9F\x98\x80.txt", false},
      {"??.txt", "\xF0\x9F\x98\x80.txt", true},
      {"?", "\xF0\x9F\x98\x80", false},
      {"*\x80", "\xF0\x9F\x98\x80", true},  // a pattern that is not UTF-8 matches bytes
      {"?\x9F??", "\xF0\x9F\x98\x80", true},
      {"a?", "a\xC3\xA9", true},
      {"a??", "a\xC3\xA9", false},
      {"*\xC5\x82", "\xC3\xB3\xC5\x82\xC5\x81", true},  // a star backtracks by characters
      {"*\xC4\x99", "\xC3\xB3\xC5\x82\xC5\x81", false},
      {"*.*", "\xC5\x82", true},
      {"\xC5\x82.", "\xC5\x81", true},
      {"*.", "\xC3\xA9", true},
      {"\xC3\xA9.*", "\xC3\x89", true},
      {"\xC3\xA9.*", "\xC3\x89x", false},
      // A name or pattern that is not UTF-8 is matched byte by byte: '?' is
      // one byte, and only ASCII letters match either case.
      {"?.txt", "\xE9.txt", true},
      {"??.txt", "\xE9.txt", false},
      {"\xe9*", "\xe9t\xe9", true},
      {"\xe9", "\xc9", false},
      {"\xC5\x81*", "\xC5\x82\xFF", false},
      {"??\xFF", "\xC5\x82\xFF", true},
      {"a?\xFF", "a\xC3\xA9", false},  // the pattern is not UTF-8
      {"*\xA9", "a\xC3\xA9", true},
      // A run of '*' matches what one '*' matches.
      {"a**b", "ab", true},
      {"a***b", "axyzb", true},
      {"**a**b", "xaxbxab", true},
      {"**a**b", "xaxbxa", false},
      {"***.***", "README", true},
      {"**?**", "a", true},
      {"a**", "a", true},
      {"a**?", "a", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesWildcard(c.pattern, c.name), c.matches) << c.pattern << " against " << c.name;
    // Every '*' made a long run gives the same result, as does the pattern
    // with its runs collapsed, as a search collapses it.
    std::string long_runs;
    for (const char* byte = c.pattern; *byte != '\0'; ++byte) {
      long_runs.append(*byte == '*' ? 301 : 1, *byte);
    }
    EXPECT_EQ(MatchesWildcard(long_runs, c.name), c.matches)
        << c.pattern << " with long runs of '*' against " << c.name;
    const Text collapsed = CollapseStarRuns(long_runs);
    EXPECT_EQ(collapsed.find("**"), Text::npos) << c.pattern;
    EXPECT_EQ(MatchesWildcard(collapsed, c.name), c.matches)
        << c.pattern << " collapsed against " << c.name;
  }
}

TEST(WildcardTest, ManyStarsStayFast) {
  const std::string pattern(200, '*');
  const std::string name(5000, 'a');
  EXPECT_FALSE(MatchesWildcard(pattern + "b", name));
  EXPECT_TRUE(MatchesWildcard(pattern + "a", name));
}

}  // namespace
}  // namespace burnstage
