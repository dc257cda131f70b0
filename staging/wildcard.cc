#include "staging/wildcard.h"

#include <cstdint>

#include "common/unicode.h"
#include "staging/platform.h"

namespace burnstage {
namespace {

char FoldCase(char byte) {
  return (byte >= 'A' && byte <= 'Z') ? static_cast<char>(byte - 'A' + 'a') : byte;
}

bool IsAscii(std::string_view text) {
  for (const char byte : text) {
    if (static_cast<unsigned char>(byte) >= 0x80) return false;
  }
  return true;
}

// The units of a match: bytes, with ASCII letters folded.
struct Bytes {
  static size_t LengthAt(std::string_view /*text*/, size_t /*at*/) { return 1; }
  static bool SameAt(std::string_view pattern, size_t p, std::string_view name, size_t n) {
    return FoldCase(pattern[p]) == FoldCase(name[n]);
  }
};

// The units of a match: the characters of well-formed UTF-8, which match
// when their uppercase forms are the same.
struct Utf8Characters {
  static size_t LengthAt(std::string_view text, size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return 1;
    if (lead < 0xE0) return 2;
    return lead < 0xF0 ? 3 : 4;
  }
  static char32_t CharacterAt(std::string_view text, size_t at) {
    const size_t length = LengthAt(text, at);
    const auto lead = static_cast<unsigned char>(text[at]);
    static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t character = lead & kLeadBits[length];
    for (size_t k = 1; k < length; ++k) {
      character = (character << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3Fu);
    }
    return character;
  }
  static bool SameAt(std::string_view pattern, size_t p, std::string_view name, size_t n) {
    const char32_t expected = CharacterAt(pattern, p);
    const char32_t found = CharacterAt(name, n);
    if (expected < 0x80 && found < 0x80) {
      return FoldCase(static_cast<char>(expected)) == FoldCase(static_cast<char>(found));
    }
    return expected == found || UppercaseCharacter(expected) == UppercaseCharacter(found);
  }
};

// The index after the run of '*' that starts at `at`.
size_t EndOfStars(std::string_view pattern, size_t at) {
  while (at < pattern.size() && pattern[at] == '*') ++at;
  return at;
}

template <typename Units>
bool Match(std::string_view pattern, std::string_view name) {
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
    } else if (p < pattern.size() && (pattern[p] == '?' || Units::SameAt(pattern, p, name, n))) {
      p += Units::LengthAt(pattern, p);
      n += Units::LengthAt(name, n);
    } else if (after_star != std::string_view::npos) {
      p = after_star;
      star_name += Units::LengthAt(name, star_name);
      n = star_name;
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

bool IsUtf8(std::string_view text) {
  size_t units = 0;
  return CountUtf16Units(text, &units);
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
  if (IsAscii(name) && IsAscii(pattern)) return Match<Bytes>(pattern, name);
  if (IsUtf8(name) && IsUtf8(pattern)) return Match<Utf8Characters>(pattern, name);
  return Match<Bytes>(pattern, name);
}

}  // namespace burnstage
