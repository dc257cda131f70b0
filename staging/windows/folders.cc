// Special folders, folder creation and folder identity over Win32.

#include <windows.h>

#include <shlobj.h>

#include <cstring>

#include "staging/platform.h"
#include "staging/windows/common.h"

namespace burnstage {

using detail::FailWithInvalidName;
using detail::UniqueHandle;

const char kPathSeparator = '\\';
const char StagingSubpath[] = "Local Settings\\Application Data\\Microsoft\\CD Burning";

bool IsPathSeparator(char byte) { return byte == '\\' || byte == '/'; }

// Fills the path only on S_OK. S_FALSE also passes SUCCEEDED but leaves the path as it was, so
// compare the result with S_OK itself.
int32_t SHGetFolderPathA(int csidl, Text* path) {
  char buffer[MAX_PATH] = {};
  const HRESULT result = ::SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer);
  if (result == S_OK) *path = buffer;
  return result;
}

bool CreateDirectoryA(const Text& path) {
  // c_str() ends at the first NUL for Win32, so "a\0b" would create the folder "a".
  if (HoldsNulByte(path)) return FailWithInvalidName();
  return ::CreateDirectoryA(path.c_str(), nullptr) != 0;
}

// Two paths name the same folder when their identities match. The handle asks for attributes alone
// and shares reading, writing and deleting, so it gets in the way of few other users of the
// folder.
bool GetFolderIdentity(const Text& path, FolderIdentity* identity) {
  if (HoldsNulByte(path)) return FailWithInvalidName();
  // Backup semantics let CreateFile open a folder.
  const UniqueHandle folder(::CreateFileA(
      path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!folder) return false;
  FILE_ID_INFO id;
  if (::GetFileInformationByHandleEx(folder.get(), FileIdInfo, &id, sizeof id)) {
    static_assert(sizeof id.FileId.Identifier == 2 * sizeof identity->index, "a 128-bit id");
    identity->volume = id.VolumeSerialNumber;
    // Bytes 0 to 7 of the id go to index, bytes 8 to 15 to index_high.
    std::memcpy(&identity->index, id.FileId.Identifier, sizeof identity->index);
    std::memcpy(&identity->index_high, id.FileId.Identifier + sizeof identity->index,
                sizeof identity->index_high);
    return true;
  }
  // Before Windows 8, and on file systems that do not tell it, the 64-bit
  // file index.
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(folder.get(), &information)) return false;
  identity->volume = information.dwVolumeSerialNumber;
  // Widened before the shift, as shifting a 32-bit value by 32 is undefined: high 1 and low 2 give
  // 0x100000002.
  identity->index = (uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
  return true;
}

}  // namespace burnstage
