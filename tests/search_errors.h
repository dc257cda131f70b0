#ifndef BURNSTAGE_TESTS_SEARCH_ERRORS_H_
#define BURNSTAGE_TESTS_SEARCH_ERRORS_H_

#include <string>

namespace burnstage {

// The error text of a folder listing whose search `pattern` names a file as
// its folder. The POSIX layer counts such a folder as missing; the Windows
// folder search fails with a code of another cause, which the text shows.
std::string SearchInAFileError(const std::string& pattern);

}  // namespace burnstage

#endif  // BURNSTAGE_TESTS_SEARCH_ERRORS_H_
