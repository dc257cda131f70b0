// The folder search over the wide Win32 find functions.

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <memory>
#include <string>

#include "staging/platform.h"
#include "staging/windows/common.h"

namespace burnstage {

using detail::FailWithInvalidName;
using detail::ToSystemPath;
using detail::WideToUtf8;

// The Win32 search handle of a running folder search.
struct FolderSearch {
  HANDLE handle = INVALID_HANDLE_VALUE;
};

namespace {

// Fills `data` with the entry `found`, its name in UTF-8. Returns false,
// with ERROR_INVALID_NAME, for a name that has no UTF-8 form (a surrogate
// without its partner, which NTFS allows).
bool CopyEntry(const WIN32_FIND_DATAW& found, FindData* data) {
  Text name;
  if (!WideToUtf8(found.cFileName, std::wcslen(found.cFileName), &name) ||
      name.size() >= sizeof data->cFileName) {
    return FailWithInvalidName();
  }
  data->dwFileAttributes = found.dwFileAttributes;
  std::memcpy(data->cFileName, name.c_str(), name.size() + 1);
  return true;
}

}  // namespace

SearchHandle FindFirstFileA(const Text& pattern, FindData* data) {
  std::wstring wide;
  if (!ToSystemPath(pattern, &wide)) return kInvalidSearchHandle;
  auto search = std::make_unique<FolderSearch>();
  WIN32_FIND_DATAW found;
  // No short names: the system need not make up the 8.3 form of each name.
  search->handle = ::FindFirstFileExW(wide.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                      nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search->handle == INVALID_HANDLE_VALUE || !CopyEntry(found, data)) {
    // Ending the search must not change the code the failure set.
    const DWORD error = ::GetLastError();
    if (search->handle != INVALID_HANDLE_VALUE) ::FindClose(search->handle);
    search.reset();
    ::SetLastError(error);
    return kInvalidSearchHandle;
  }
  return search.release();
}

bool FindNextFileA(SearchHandle search, FindData* data) {
  WIN32_FIND_DATAW found;
  return ::FindNextFileW(search->handle, &found) && CopyEntry(found, data);
}

bool FindClose(SearchHandle search) {
  const std::unique_ptr<FolderSearch> owned(search);
  return ::FindClose(owned->handle) != 0;
}

}  // namespace burnstage
