// The flush at the end of a run: the folders that copies were named into.

#include <windows.h>

#include <string>
#include <vector>

#include "platform/flush.h"
#include "platform/windows/common.h"
#include "platform/windows/flush.h"

namespace burnstage {

using detail::UniqueHandle;

namespace {

// The folders that copies of the run were named into, as system paths, for
// FlushStagedFiles; only the thread that names copies uses it.
std::vector<std::wstring>& NamedInto() {
  static std::vector<std::wstring> folders;
  return folders;
}

}  // namespace

namespace detail {

void RememberFolderOf(const std::wstring& target_path) {
  // A system path is full: its folder ends at its last backslash.
  const std::wstring folder = target_path.substr(0, target_path.rfind(L'\\') + 1);
  // A folder's files are named one after the other.
  std::vector<std::wstring>& folders = NamedInto();
  if (folders.empty() || folders.back() != folder) folders.push_back(folder);
}

}  // namespace detail

bool FlushStagedFiles() {
  // The names are in the folders' entries: flush each folder, where the
  // file system lets a folder be opened for that (NTFS does; others, and a
  // user without the right, refuse, and then the journal has them).
  bool flushed = true;
  DWORD error = 0;
  for (const std::wstring& folder : NamedInto()) {
    const UniqueHandle handle(::CreateFileW(
        folder.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle || ::FlushFileBuffers(handle.get())) continue;
    const DWORD failure = ::GetLastError();
    if (failure != ERROR_INVALID_FUNCTION && failure != ERROR_ACCESS_DENIED &&
        failure != ERROR_NOT_SUPPORTED && flushed) {
      flushed = false;
      error = failure;
    }
  }
  NamedInto().clear();
  if (!flushed) ::SetLastError(error);
  return flushed;
}

}  // namespace burnstage
