#ifndef BURNSTAGE_PLATFORM_WILDCARD_H_
#define BURNSTAGE_PLATFORM_WILDCARD_H_

#include <string>
#include <string_view>

#include "common/text.h"

namespace burnstage {

// True when `name` matches the file name pattern `pattern` as a Windows
// folder search matches it: '*' stands for any run of characters, '?' for
// exactly one UTF-16 code unit (one character of the Basic Multilingual
// Plane; one beyond it takes "??", as on Windows), letters match either
// case (two characters match when their UppercaseCharacter forms are the
// same, so the Greek final and small sigma match each other and the
// capital), and a run of '.' and '*' that ends the pattern may also match
// nothing. So "*.*" matches every name, also one without a dot, and
// "README.*" matches README. Characters are those of UTF-8, compared as
// the UTF-16 code units they decode to; where `name` or `pattern` is not
// well-formed UTF-8 both are matched byte by byte instead, '?' standing for
// one byte and only ASCII letters matching either case.
bool MatchesWildcard(std::string_view pattern, std::string_view name);

// Returns `pattern` with each run of '*' taken as one '*', which matches the
// same names. A search that matches many names collapses its pattern once,
// so that no name costs the length of a run.
Text CollapseStarRuns(std::string_view pattern);

// A file name pattern made ready once for a search that matches many names
// against it: its runs of '*' collapsed and, where it is UTF-8, decoded.
class Wildcard {
 public:
  explicit Wildcard(std::string_view pattern);

  // True when `name` matches the pattern, as MatchesWildcard tells.
  bool Matches(std::string_view name) const;

 private:
  Text pattern_;
  bool ascii_ = false;    // `pattern_` holds only ASCII
  std::u16string units_;  // `pattern_` as UTF-16 code units, when decoded_
  bool decoded_ = false;  // `pattern_` is well-formed UTF-8
};

}  // namespace burnstage

#endif  // BURNSTAGE_PLATFORM_WILDCARD_H_
