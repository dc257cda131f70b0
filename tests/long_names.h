#ifndef BURNSTAGE_TESTS_LONG_NAMES_H_
#define BURNSTAGE_TESTS_LONG_NAMES_H_

#include <string>
#include <vector>

namespace burnstage {

// The names that tests/long_names_fs.cc serves in its folder "src", each
// over 255 bytes in UTF-8, which no Linux disk file system holds: 64 emoji,
// 87 CJK characters, 255 UTF-16 units of "é" (132, 91 and 255 UTF-16
// units with ".txt").
inline std::vector<std::string> LongNames() {
  std::string emoji;
  for (int i = 0; i < 64; ++i) emoji += "\xF0\x9F\x98\x80";
  std::string cjk;
  for (int i = 0; i < 87; ++i) cjk += "\xE5\x90\x8D";
  std::string accents;
  for (int i = 0; i < 251; ++i) accents += "\xC3\xA9";
  return {emoji + ".txt", cjk + ".txt", accents + ".txt"};
}

}  // namespace burnstage

#endif  // BURNSTAGE_TESTS_LONG_NAMES_H_
