// Folder searches, as FindFirstFile and FindNextFile make them.

#ifndef BURNSTAGE_PLATFORM_SEARCH_H_
#define BURNSTAGE_PLATFORM_SEARCH_H_

#include <cstddef>
#include <cstdint>

#include "common/text.h"

namespace burnstage {

constexpr uint32_t kFileAttributeDirectory = 0x10;
constexpr uint32_t kFileAttributeNormal = 0x80;

// The room for an entry's name in UTF-8 with its NUL: a Windows name of up
// to 255 UTF-16 units takes at most 765 bytes; FUSE allows 1,024 bytes.
constexpr int kMaxNameBytes = 1025;

// The directory-entry record of a folder search.
struct FindData {
  uint32_t dwFileAttributes = 0;       // kFileAttributeDirectory set for a folder
  char cFileName[kMaxNameBytes] = {};  // the entry's name, NUL-terminated
};

// A running folder search; opaque, defined by each platform.
struct FolderSearch;
using SearchHandle = FolderSearch*;
constexpr SearchHandle kInvalidSearchHandle = nullptr;

// Returns the index of the first of `names`, the entries of one folder,
// that the system cannot tell apart from one before it, or names.size()
// when it tells them all apart: on Windows two names equal as
// CompareStringOrdinal compares them ignoring case ("Sub" and "sub"); on
// POSIX, whose names are their bytes, never.
size_t FirstNameSystemCannotTellApart(const NameList& names);

// Starts a search of the entries matching `pattern`: a folder, a separator
// and a file name pattern where '*' matches any run of characters, '?' one
// UTF-16 code unit (a character, or half of one beyond the BMP), letters
// match either case, also beyond ASCII, and "*.*" matches every name. On
// POSIX names are matched as MatchesWildcard tells: as UTF-8, and byte by
// byte where the name or the pattern is not UTF-8. Fills `data` with the
// first entry and returns the handle, which FindClose must end; returns
// kInvalidSearchHandle with kErrorFileNotFound when nothing matches,
// kErrorPathNotFound when the folder does not exist, another code otherwise.
SearchHandle FindFirstFileA(const Text& pattern, FindData* data);

// Fills `data` with the next entry of `search`. Returns false at the end,
// with kErrorNoMoreFiles, or on failure, with another code.
bool FindNextFileA(SearchHandle search, FindData* data);

// Ends `search` and frees it. Returns false on failure.
bool FindClose(SearchHandle search);

// True when a folder search matches names as MatchesWildcard tells, so that
// one search of every name ("*.*"), its names matched by a Wildcard, gives
// the entries that a search of the pattern gives: on POSIX; not on Windows,
// where the system matches the names.
bool SearchesMatchByWildcard();

}  // namespace burnstage

#endif  // BURNSTAGE_PLATFORM_SEARCH_H_
