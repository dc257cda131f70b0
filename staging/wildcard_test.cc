#include "staging/wildcard.h"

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
      // Only ASCII letters match either case: names on POSIX have no code
      // page (Windows folds the letters of its ANSI code page too).
      {"\xe9*", "\xe9t\xe9", true},
      {"\xe9", "\xc9", false},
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
