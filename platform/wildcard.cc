#include "platform/wildcard.h"

#include <string>

#include "common/unicode.h"
#include "platform/text.h"

namespace burnstage {
namespace {

char FoldCase(char byte) {
  return (byte >= 'A' && byte <= 'Z') ? static_cast<char>(byte - 'A' + 'a') : byte;
}

bool IsAscii(std::string_view text) {
  // Without an early exit, so that the compiler may take many bytes at once.
  unsigned bits = 0;
  for (const char byte : text) bits |= static_cast<unsigned char>(byte);
  return bits < 0x80;
}

// True when the bytes `expected` and `found` match: ASCII letters in either case.
bool SameByte(char expected, char found) { return FoldCase(expected) == FoldCase(found); }

constexpr auto kSameByte = [](char expected, char found) { return SameByte(expected, found); };

bool IsSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// True when the UTF-16 code units `expected` and `found` match: letters in
// either case, a half of a surrogate pair only itself.
bool SameUnit(char16_t expected, char16_t found) {
  if (expected == found) return true;
  if (expected < 0x80 && found < 0x80) {
    return SameByte(static_cast<char>(expected), static_cast<char>(found));
  }
  return !IsSurrogate(expected) && !IsSurrogate(found) &&
         UppercaseCharacter(expected) == UppercaseCharacter(found);
}

// The index after the run of '*' that starts at `at`.
template <typename Char>
size_t EndOfStars(std::basic_string_view<Char> pattern, size_t at) {
  while (at < pattern.size() && pattern[at] == '*') ++at;
  return at;
}

template <typename Char, typename Same>
bool Match(std::basic_string_view<Char> pattern, std::basic_string_view<Char> name, Same same) {
  // Greedy match that backtracks only to the last '*': linear in practice,
  // never worse than pattern length times name length. A run of '*' matches
  // what one '*' matches, so each run is taken as one.
  size_t p = 0;
  size_t n = 0;
  constexpr size_t kNoStar = std::basic_string_view<Char>::npos;
  size_t after_star = kNoStar;
  size_t star_name = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      p = EndOfStars(pattern, p);
      after_star = p;
      star_name = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || same(pattern[p], name[n]))) {
      ++p;
      ++n;
    } else if (after_star != kNoStar) {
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
  return Wildcard(pattern).Matches(name);
}

Wildcard::Wildcard(std::string_view pattern)
    : pattern_(CollapseStarRuns(pattern)),
      ascii_(IsAscii(pattern_)),
      decoded_(DecodeUtf8(pattern_, &units_)) {}  // units_ is made before decoded_

bool Wildcard::Matches(std::string_view name) const {
  const std::string_view pattern = pattern_;
  if (ascii_ && IsAscii(name)) return Match(pattern, name, kSameByte);
  // As Windows matches names: by their UTF-16 code units.
  std::u16string name_units;
  if (decoded_ && DecodeUtf8(name, &name_units)) {
    const std::u16string_view pattern_view = units_;
    const std::u16string_view name_view = name_units;
    return Match(pattern_view, name_view,
                 [](char16_t expected, char16_t found) { return SameUnit(expected, found); });
  }
  return Match(pattern, name, kSameByte);
}

}  // namespace burnstage
