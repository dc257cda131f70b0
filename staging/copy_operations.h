#ifndef BURNSTAGE_STAGING_COPY_OPERATIONS_H_
#define BURNSTAGE_STAGING_COPY_OPERATIONS_H_

#include <cstddef>

#include "common/text.h"

namespace burnstage {

// A file name longer than this many characters draws a notice: a CD's
// Joliet names hold 64 UTF-16 code units.
constexpr size_t MaxNameLength = 64;

// Creates `destination` and copies into it the files of `source` that match
// `pattern`, never overwriting. Writes a dot per file and a notice per name
// longer than MaxNameLength (counted by CountNameCharacters) to standard
// output. Raises TextError "Pattern may not name a folder: <pattern>",
// before anything else, for a pattern that holds a separator; TextError
// "CopyFile error copying <source file> to <target>" for a failed copy; and
// what CreateFolder and the listing raise.
void CopyFiles(const Text& pattern, const Text& source, const Text& destination);

// As CopyFiles for `source` and then, depth first, for each of its
// subfolders into the same-named subfolder of `destination`, so that the
// whole tree is rebuilt. A folder link back to a folder on the current walk
// raises TextError "Folder loop detected: <source folder>"; the walk never
// enters `destination` itself.
void CopyFilesRecursive(const Text& pattern, const Text& source, const Text& destination);

}  // namespace burnstage

#endif  // BURNSTAGE_STAGING_COPY_OPERATIONS_H_
