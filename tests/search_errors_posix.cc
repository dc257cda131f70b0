/*
 * Words the failure as a missing path, with the pattern unchanged.
 */
#include "tests/search_errors.h"

namespace burnstage {

std::string SearchInAFileError(const std::string& pattern) { return "Path not found: " + pattern; }

}  // namespace burnstage
