// The folder search over the Win32 find functions.

#include <windows.h>

#include <cstring>
#include <memory>

#include "staging/platform.h"
#include "staging/windows/common.h"

namespace burnstage {

using detail::FailWithInvalidName;

// The Win32 search handle of a running folder search.
struct FolderSearch {
  HANDLE handle = INVALID_HANDLE_VALUE;
};

namespace {

void CopyEntry(const WIN32_FIND_DATAA& found, FindData* data) {
  data->dwFileAttributes = found.dwFileAttributes;
  std::memcpy(data->cFileName, found.cFileName, sizeof data->cFileName);
}

}  // namespace

SearchHandle FindFirstFileA(const Text& pattern, FindData* data) {
  if (HoldsNulByte(pattern)) {
    FailWithInvalidName();
    return kInvalidSearchHandle;
  }
  auto search = std::make_unique<FolderSearch>();
  WIN32_FIND_DATAA found;
  search->handle = ::FindFirstFileA(pattern.c_str(), &found);
  if (search->handle == INVALID_HANDLE_VALUE) {
    // Freeing the search must not change the code the failed call set.
    const DWORD error = ::GetLastError();
    search.reset();
    ::SetLastError(error);
    return kInvalidSearchHandle;
  }
  CopyEntry(found, data);
  return search.release();
}

bool FindNextFileA(SearchHandle search, FindData* data) {
  WIN32_FIND_DATAA found;
  if (!::FindNextFileA(search->handle, &found)) return false;
  CopyEntry(found, data);
  return true;
}

bool FindClose(SearchHandle search) {
  const std::unique_ptr<FolderSearch> owned(search);
  return ::FindClose(owned->handle) != 0;
}

}  // namespace burnstage
