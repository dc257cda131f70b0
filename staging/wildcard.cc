#include "staging/wildcard.h"

namespace burnstage {
namespace {

char FoldCase(char byte) {
  return (byte >= 'A' && byte <= 'Z') ? static_cast<char>(byte - 'A' + 'a') : byte;
}

// The index after the run of '*' that starts at `at`.
size_t EndOfStars(std::string_view pattern, size_t at) {
  while (at < pattern.size() && pattern[at] == '*') ++at;
  return at;
}

}  // namespace

Text CollapseStarRuns(std::string_view pattern) {
  Text collapsed;
  collapsed.reserve(pattern.size());
  for (const char byte : pattern) {
    if (byte != '*' || collapsed.empty() || collapsed.back() != '*') collapsed.push_back(byte);
  }
  return collapsed;
}

bool MatchesWildcard(std::string_view pattern, std::string_view name) {
  // Greedy match that backtracks only to the last '*': linear in practice,
  // never worse than pattern length times name length. A run of '*' matches
  // what one '*' matches, so each run is taken as one.
  size_t p = 0;
  size_t n = 0;
  size_t after_star = std::string_view::npos;
  size_t star_name = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      p = EndOfStars(pattern, p);
      after_star = p;
      star_name = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || FoldCase(pattern[p]) == FoldCase(name[n]))) {
      ++p;
      ++n;
    } else if (after_star != std::string_view::npos) {
      p = after_star;
      n = ++star_name;
    } else {
      return false;
    }
  }
  while (p < pattern.size()) {
    if (pattern[p] == '*') {
      p = EndOfStars(pattern, p);
    } else if (pattern[p] == '.') {
      ++p;
    } else {
      break;
    }
  }
  return p == pattern.size();
}

}  // namespace burnstage
