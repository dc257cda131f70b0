#ifndef BURNSTAGE_STAGING_WILDCARD_H_
#define BURNSTAGE_STAGING_WILDCARD_H_

#include <string_view>

namespace burnstage {

// True when `name` matches the file name pattern `pattern` as a Windows
// folder search matches it: '*' stands for any run of bytes, '?' for exactly
// one byte, ASCII letters match either case, and a run of '.' and '*' that
// ends the pattern may also match nothing. So "*.*" matches every name, also
// one without a dot, and "README.*" matches README.
bool MatchesWildcard(std::string_view pattern, std::string_view name);

}  // namespace burnstage

#endif  // BURNSTAGE_STAGING_WILDCARD_H_
