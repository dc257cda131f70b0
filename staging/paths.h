#ifndef BURNSTAGE_STAGING_PATHS_H_
#define BURNSTAGE_STAGING_PATHS_H_

#include <functional>

#include "common/text.h"

namespace burnstage {

// Returns `path` cut before its last separator (either kind where the
// platform has two): the parent of "C:\a" is
// "C:", of "C:\" too. Raises TextError
// "GetParentPath: Separator not found in '<path>'" when it has none.
Text GetParentPath(const Text& path);

// Returns `path` and `element` joined by one separator, or by none when
// `path` ends or `element` starts with one (of either kind where the
// platform has two). When just one of them is empty,
// writes the notice "Path was empty: <element>" or "Element was empty:
// <path>" (WriteNotice) and returns the other; raises MessageError
// when both are.
Text AppendPathElement(const Text& path, const Text& element);

// As AppendPathElement, but writes no notice and raises nothing, for a
// thread that writes no output: two empty ones give an empty path.
Text JoinPathElement(const Text& path, const Text& element);

// Told of a folder that CreateFolder has just created, by its path.
using FolderCreated = std::function<void(const Text& folder)>;

// Creates the folder `path` and its missing parents, outermost first; an
// existing folder is success. Calls `created`, when given, with each folder
// it creates, right after creating it: outermost first, never for one that
// existed. Raises TextError "Could not create folder: " naming the folder
// that failed, or GetParentPath's error when no existing ancestor is left.
void CreateFolder(const Text& path, const FolderCreated& created = nullptr);

// Returns the current user's profile folder: the folder that holds the
// Cookies folder. Raises MessageError "SHGetFolderPath" if it is unknown.
Text GetProfileFolder();

// Returns the current user's CD staging folder, which need not exist yet:
// the folder the shell burns CDs from where the shell tells one as an
// absolute path (a drive letter and a separator, or a share); otherwise,
// where ShellBurnsFromLocalAppData(), LocalAppDataStagingSubpath inside the
// local application data folder, where the shell tells that as an absolute
// path; otherwise StagingSubpath inside GetProfileFolder(). Raises
// GetProfileFolder's error when none is known.
Text GetStagingRoot();

}  // namespace burnstage

#endif  // BURNSTAGE_STAGING_PATHS_H_
