// Special folders, folder creation and folder identity over the wide Win32
// functions.

#include <windows.h>

#include <shlobj.h>
#include <versionhelpers.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>
#include <utility>

#include "common/unicode.h"
#include "common/windows_names.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/search.h"
#include "platform/windows/common.h"

namespace burnstage {

using detail::ToSystemPath;
using detail::UniqueHandle;
using detail::WideToUtf8;

// Answers questions about folders and names through the wide Win32 calls and a few checks on the
// bytes of a name. A path goes through ToSystemPath before it reaches the file system, and where
// that fails the function returns at once, so that the last error still tells the cause. Text from
// the shell goes the other way, through WideToUtf8.
const char StagingSubpath[] = "Local Settings\\Application Data\\Microsoft\\CD Burning";
const char LocalAppDataStagingSubpath[] = "Microsoft\\Windows\\Burn\\Burn";

int32_t SHGetFolderPathA(int csidl, Text* path) {
  wchar_t buffer[MAX_PATH] = {};
  const HRESULT result = ::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer);
  // S_FALSE is a success code too, so the test is for S_OK itself: any other result leaves `path`
  // as it was.
  if (result != S_OK) return result;
  Text answer;
  if (!WideToUtf8(buffer, std::wcslen(buffer), &answer)) return E_FAIL;
  *path = std::move(answer);
  return S_OK;
}

bool ShellBurnsFromLocalAppData() { return IsWindowsVistaOrGreater(); }

bool CreateDirectoryA(const Text& path) {
  std::wstring wide;
  return ToSystemPath(path, &wide) && ::CreateDirectoryW(wide.c_str(), nullptr) != 0;
}

bool SystemCannotHoldName(const Text& name) { return WindowsDropsEndOf(name); }

bool SystemReservesName(const Text& name) {
  return IsWindowsDeviceName(name) || IsWindowsConsoleName(name);
}

size_t LongestNameOnSystem(const Text& /*path*/) { return 255; }

// Counted in UTF-16 units, as the limit of 255 is: a character beyond U+FFFF takes four bytes in
// UTF-8 but counts two.
size_t NameLengthOnSystem(const Text& name) { return CountNameCharacters(name); }

bool SystemRefusesNameCharacter(const Text& name) {
  return std::any_of(name.begin(), name.end(), [](char byte) {
    // Without the cast, bytes of UTF-8 from 0x80 up would be negative where char is signed, and
    // refused as control characters.
    return static_cast<unsigned char>(byte) < 0x20 || std::strchr(":*?\"<>|", byte) != nullptr;
  });
}

bool SystemTakesPathForRoot(const Text& path) {
  const auto letter = [](char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
  };
  // A drive letter is enough, with or without a separator after it: "C:Burn" is true here, while
  // "\Burn" is false.
  if (path.size() >= 2 && letter(path[0]) && path[1] == ':') return true;
  return path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1]);
}

uint32_t GetFileAttributesA(const Text& path) {
  std::wstring wide;
  if (!ToSystemPath(path, &wide)) return INVALID_FILE_ATTRIBUTES;
  return ::GetFileAttributesW(wide.c_str());
}

bool GetFolderIdentity(const Text& path, FolderIdentity* identity) {
  std::wstring wide;
  if (!ToSystemPath(path, &wide)) return false;
  // Backup semantics let CreateFile open a folder.
  const UniqueHandle folder(::CreateFileW(
      wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!folder) return false;
  FILE_ID_INFO id;
  if (::GetFileInformationByHandleEx(folder.get(), FileIdInfo, &id, sizeof id)) {
    static_assert(sizeof id.FileId.Identifier == 2 * sizeof identity->index, "a 128-bit id");
    identity->volume = id.VolumeSerialNumber;
    // The 16 bytes are split in two: the first eight go to `index`, the rest to `index_high`.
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
  // Widened before the shift, as a 32-bit value cannot be shifted by 32: high 1 and low 2 give
  // 0x100000002.
  identity->index = (uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
  return true;
}

bool GetFolderIdentity(const Text& path, FolderIdentity* identity, FolderChange* change) {
  // Nothing here proves a folder unchanged: no reading is settled.
  *change = FolderChange();
  return GetFolderIdentity(path, identity);
}

}  // namespace burnstage
