#ifndef BURNSTAGE_STAGING_COPY_OPERATIONS_H_
#define BURNSTAGE_STAGING_COPY_OPERATIONS_H_

#include "common/text.h"
#include "staging/disc_limits.h"

namespace burnstage {

// Raises TextError "Pattern may not name a folder: <pattern>" when
// `pattern` holds a folder separator (either kind where the platform has
// two): the search would look in a subfolder while the copy takes the name
// from the source folder itself.
void CheckPattern(const Text& pattern);

// Creates `destination`, a folder at or below the staging root that `disc`
// measures, and copies into it the files of `source` that match `pattern`,
// never overwriting. Writes to standard output a dot per file and, by
// WriteNotice, a notice per name longer than MaxNameLength (counted by
// CountNameCharacters), and before the dot of a file, after its long-name
// notice, what `disc` notes of the file, then the notice of a name the
// disc cannot tell from another of the folder (StagedNames) and of a file
// of 4 GiB or more (WriteLargeFileNotice); and the same notices of each
// folder it creates, as it creates it. Raises CheckPattern's error before
// anything else; TextError "CopyFile error copying <source file> to
// <target>" for a failed copy; and what CreateFolder and the listing
// raise. `source` and `destination` are taken as typed paths (TypedPaths),
// the names below them as they are.
void CopyFiles(const Text& pattern, const Text& source, const Text& destination,
               const DiscLimits& disc);

// As CopyFiles for `source` and then, depth first, for each of its
// subfolders into the same-named subfolder of `destination`, so that the
// whole tree is rebuilt, with `disc`'s notices of each folder it makes. A
// folder link back to a folder on the current walk raises TextError "Folder
// loop detected: <source folder>"; the walk never enters `destination`
// itself.
void CopyFilesRecursive(const Text& pattern, const Text& source, const Text& destination,
                        const DiscLimits& disc);

}  // namespace burnstage

#endif  // BURNSTAGE_STAGING_COPY_OPERATIONS_H_
