// The folder search over readdir, with the wildcard matcher.

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "staging/platform.h"
#include "staging/posix/common.h"
#include "staging/wildcard.h"

namespace burnstage {

using detail::Fail;
using detail::FailWithErrno;
using detail::FailWithErrnoInFolder;
using detail::FolderOf;

// A search runs on a heap-allocated FolderSearch, which pairs an open directory stream with the
// matcher for the pattern's last element. FindFirstFileA creates it and hands ownership to the
// caller, FindNextFileA moves the same stream on through NextMatch, and FindClose closes the
// stream and frees the object, so a returned handle must be closed once and not used afterwards.
struct FolderSearch {
  explicit FolderSearch(std::string_view name_pattern) : wildcard(name_pattern) {}

  DIR* dir = nullptr;
  const Wildcard wildcard;
};

namespace {

bool IsFolderEntry(DIR* dir, const dirent& entry) {
  if (entry.d_type == DT_DIR) return true;
  // Only links and entries of unknown type cost a stat. It follows links, so a link to a folder
  // counts as a folder and a dangling one as a file.
  if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return false;
  struct stat status;
  return fstatat(dirfd(dir), entry.d_name, &status, 0) == 0 && S_ISDIR(status.st_mode);
}

// Fills `data` with the next entry of `search` that matches its pattern.
// Returns false at the end, with kErrorNoMoreFiles, or on failure.
bool NextMatch(FolderSearch& search, FindData* data) {
  for (;;) {
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    const dirent* entry = readdir(search.dir);
    if (entry == nullptr) {
      return errno == 0 ? Fail(kErrorNoMoreFiles) : FailWithErrno();
    }
    if (!search.wildcard.Matches(entry->d_name)) continue;
    data->dwFileAttributes =
        IsFolderEntry(search.dir, *entry) ? kFileAttributeDirectory : kFileAttributeNormal;
    const size_t length = std::strlen(entry->d_name);
    // The stream is already past this entry, so a later FindNextFileA goes on with the one after
    // it.
    if (length >= sizeof data->cFileName) return Fail(kErrorFilenameExcedRange);
    std::memcpy(data->cFileName, entry->d_name, length + 1);
    return true;
  }
}

}  // namespace

SearchHandle FindFirstFileA(const Text& pattern, FindData* data) {
  if (HoldsNulByte(pattern)) {
    Fail(kErrorInvalidName);
    return kInvalidSearchHandle;
  }
  const size_t separator = pattern.rfind('/');
  const std::string_view whole = pattern;
  auto search =
      std::make_unique<FolderSearch>(separator == Text::npos ? whole : whole.substr(separator + 1));
  const Text folder = FolderOf(pattern);
  search->dir = opendir(folder.c_str());
  if (search->dir == nullptr) {
    FailWithErrnoInFolder();
    return kInvalidSearchHandle;
  }
  if (!NextMatch(*search, data)) {
    const uint32_t error = GetLastError();
    closedir(search->dir);
    // An empty first result is reported as file not found; no more files is left to later calls.
    Fail(error == kErrorNoMoreFiles ? kErrorFileNotFound : error);
    return kInvalidSearchHandle;
  }
  return search.release();
}

size_t FirstNameSystemCannotTellApart(const NameList& names) {
  // The entries of one folder are different bytes, which is all that
  // tells names apart here.
  return names.size();
}

bool FindNextFileA(SearchHandle search, FindData* data) { return NextMatch(*search, data); }

bool FindClose(SearchHandle search) {
  const std::unique_ptr<FolderSearch> owned(search);
  return closedir(owned->dir) == 0 || FailWithErrno();
}

}  // namespace burnstage
