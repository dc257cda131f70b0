// What the Windows platform files share: the error codes, which are those
// of Win32 itself, and the crossing between UTF-8 and the system's UTF-16.

#include "staging/windows/common.h"

#include <shlobj.h>

#include <string>
#include <utility>

#include "staging/platform.h"

namespace burnstage {
namespace {

// 255 UTF-16 units, the longest name NTFS holds, take at most 765 bytes.
static_assert(sizeof(FindData::cFileName) > 3 * size_t{255},
              "FindData holds every name a search delivers");
static_assert(
    kErrorFileNotFound == ERROR_FILE_NOT_FOUND && kErrorPathNotFound == ERROR_PATH_NOT_FOUND &&
        kErrorTooManyOpenFiles == ERROR_TOO_MANY_OPEN_FILES &&
        kErrorAccessDenied == ERROR_ACCESS_DENIED &&
        kErrorNotEnoughMemory == ERROR_NOT_ENOUGH_MEMORY &&
        kErrorNotSameDevice == ERROR_NOT_SAME_DEVICE && kErrorNoMoreFiles == ERROR_NO_MORE_FILES &&
        kErrorWriteProtect == ERROR_WRITE_PROTECT && kErrorGenFailure == ERROR_GEN_FAILURE &&
        kErrorNotSupported == ERROR_NOT_SUPPORTED && kErrorFileExists == ERROR_FILE_EXISTS &&
        kErrorInvalidParameter == ERROR_INVALID_PARAMETER && kErrorDiskFull == ERROR_DISK_FULL &&
        kErrorInvalidName == ERROR_INVALID_NAME && kErrorDirNotEmpty == ERROR_DIR_NOT_EMPTY &&
        kErrorBusy == ERROR_BUSY && kErrorAlreadyExists == ERROR_ALREADY_EXISTS &&
        kErrorFilenameExcedRange == ERROR_FILENAME_EXCED_RANGE &&
        kErrorFileTooLarge == ERROR_FILE_TOO_LARGE && kErrorIoDevice == ERROR_IO_DEVICE &&
        kErrorCantResolveFilename == ERROR_CANT_RESOLVE_FILENAME,
    "the error codes are those of Win32");
static_assert(kFileAttributeDirectory == FILE_ATTRIBUTE_DIRECTORY &&
                  kFileAttributeNormal == FILE_ATTRIBUTE_NORMAL && kCsidlCookies == CSIDL_COOKIES &&
                  kCsidlCdburnArea == CSIDL_CDBURN_AREA &&
                  kCsidlFlagDontVerify == CSIDL_FLAG_DONT_VERIFY && kMaxPath == MAX_PATH,
              "the constants are those of Win32");

}  // namespace

namespace detail {

bool FailWithInvalidName() {
  ::SetLastError(ERROR_INVALID_NAME);
  return false;
}

bool Utf8ToWide(const Text& text, std::wstring* wide) {
  return DecodeCodePage(CP_UTF8, text, wide);
}

bool WideToUtf8(const wchar_t* wide, size_t length, Text* text) {
  text->clear();
  if (length == 0) return true;
  const int units = static_cast<int>(length);
  const int size = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, units, nullptr, 0,
                                         nullptr, nullptr);
  if (size == 0) return false;
  text->resize(static_cast<size_t>(size));
  return ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, units, text->data(), size,
                               nullptr, nullptr) == size;
}

bool ToSystemPath(const Text& path, std::wstring* wide) {
  std::wstring given;
  if (path.empty() || HoldsNulByte(path) || !Utf8ToWide(path, &given)) {
    return FailWithInvalidName();
  }
  if (given.rfind(L"\\\\?\\", 0) == 0 || given.rfind(L"\\\\.\\", 0) == 0) {
    *wide = std::move(given);
    return true;
  }
  std::wstring full(given.size() + MAX_PATH, L'\0');
  DWORD length =
      ::GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length >= full.size()) {
    // Too short: `length` is the size it needs, its NUL included.
    full.resize(length);
    length =
        ::GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (length == 0 || length >= full.size()) return false;
  full.resize(length);
  if (full.rfind(L"\\\\", 0) == 0) {
    // A share, or a device path that the full path leads to.
    if (full.rfind(L"\\\\.\\", 0) == 0 || full.rfind(L"\\\\?\\", 0) == 0) {
      *wide = std::move(full);
    } else {
      *wide = L"\\\\?\\UNC\\" + full.substr(2);
    }
    return true;
  }
  *wide = L"\\\\?\\" + full;
  return true;
}

}  // namespace detail

uint32_t GetLastError() { return ::GetLastError(); }

}  // namespace burnstage
