// The folder search over the wide Win32 find functions.

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/search.h"
#include "platform/windows/common.h"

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

// Drops from the system path `wide` of a search the dots and spaces that
// end its file name pattern, as Win32 drops them from a typed path ("*."
// is "*"); a pattern of dots and spaces alone is kept.
void TrimPattern(std::wstring* wide) {
  const size_t name = wide->find_last_of(L"\\/") + 1;
  size_t end = wide->size();
  while (end > name && ((*wide)[end - 1] == L'.' || (*wide)[end - 1] == L' ')) --end;
  if (end > name) wide->resize(end);
}

}  // namespace

SearchHandle FindFirstFileA(const Text& pattern, FindData* data) {
  std::wstring wide;
  if (!ToSystemPath(pattern, &wide)) return kInvalidSearchHandle;
  // The pattern is typed; one in an extended-length or device path is
  // taken exactly, like the rest of such a path.
  if (pattern.rfind("\\\\?\\", 0) != 0 && pattern.rfind("\\\\.\\", 0) != 0) TrimPattern(&wide);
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

size_t FirstNameSystemCannotTellApart(const NameList& names) {
  if (names.size() < 2) return names.size();
  // The names in UTF-16, each as the file system compares it; a name that
  // does not convert, which no listing gives, is left out.
  std::vector<std::wstring> wide(names.size());
  std::vector<size_t> order;
  order.reserve(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    if (detail::Utf8ToWide(names[i], &wide[i])) order.push_back(i);
  }
  const auto compare = [&wide](size_t a, size_t b) {
    return ::CompareStringOrdinal(wide[a].data(), static_cast<int>(wide[a].size()), wide[b].data(),
                                  static_cast<int>(wide[b].size()), TRUE);
  };
  // Equal names stay in the order of the listing, so that each after the
  // first of its kind has one before it.
  std::stable_sort(order.begin(), order.end(),
                   [&compare](size_t a, size_t b) { return compare(a, b) == CSTR_LESS_THAN; });
  size_t first = names.size();
  for (size_t k = 1; k < order.size(); ++k) {
    if (compare(order[k - 1], order[k]) == CSTR_EQUAL) first = std::min(first, order[k]);
  }
  return first;
}

bool FindClose(SearchHandle search) {
  const std::unique_ptr<FolderSearch> owned(search);
  return ::FindClose(owned->handle) != 0;
}

bool SearchesMatchByWildcard() { return false; }

}  // namespace burnstage
