// What the Windows platform files share: a handle that closes itself, the
// failure of a name that no call can take, and the one crossing between the
// tool's UTF-8 text and the system's UTF-16.

#ifndef BURNSTAGE_PLATFORM_WINDOWS_COMMON_H_
#define BURNSTAGE_PLATFORM_WINDOWS_COMMON_H_

#include <windows.h>

#include <string>

#include "common/text.h"

namespace burnstage {
namespace detail {

// Leaves ERROR_INVALID_NAME for GetLastError; returns false.
bool FailWithInvalidName();

// Sets the last error to ERROR_PATH_NOT_FOUND and returns false.
bool FailWithPathNotFound();

// Closes a file handle when it goes.
class UniqueHandle {
 public:
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.handle_) {
    other.handle_ = INVALID_HANDLE_VALUE;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
      handle_ = other.handle_;
      other.handle_ = INVALID_HANDLE_VALUE;
    }
    return *this;
  }
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }

  // Closes the handle now, leaving the error code of the last failure as
  // it was; returns false.
  bool CloseAfterFailure() {
    const DWORD error = ::GetLastError();
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    ::SetLastError(error);
    return false;
  }

 private:
  HANDLE handle_;
};

// Sets `wide` to `text` decoded from the code page `code_page`; false if a
// byte sequence does not decode.
bool DecodeCodePage(UINT code_page, const Text& text, std::wstring* wide);

// Sets `wide` to the UTF-8 `text` in UTF-16. Returns false, with
// ERROR_NO_UNICODE_TRANSLATION, when `text` is not well-formed UTF-8.
bool Utf8ToWide(const Text& text, std::wstring* wide);

// Sets `text` to the `length` UTF-16 units at `wide` in UTF-8. Returns
// false, with ERROR_NO_UNICODE_TRANSLATION, at a surrogate without its
// partner.
bool WideToUtf8(const wchar_t* wide, size_t length, Text* text);

// Sets `wide` to `path` as the system is to be given it: in UTF-16, made
// full against the current folder as Win32 makes it (both separators, "."
// and ".." elements, the trailing dots and spaces it drops, a last name
// that it takes for a device), then extended-length, "\\?\" before a
// drive's path and "\\?\UNC\" in place of a share's leading "\\", so
// that no length limit and no further rewriting applies. A path that
// starts with one of the running TypedPaths is that path's system path
// with the rest joined exactly, name by name. A path that is
// extended-length already is kept, or refused with ERROR_PATH_NOT_FOUND
// where it holds a "." or ".." element, which it cannot resolve; a device
// path ("\\.\") is resolved as Win32 resolves it and made extended-length.
// Returns false, with ERROR_INVALID_NAME, for a path that holds a NUL byte
// or is not UTF-8, or with the code of GetFullPathNameW.
bool ToSystemPath(const Text& path, std::wstring* wide);

}  // namespace detail
}  // namespace burnstage

#endif  // BURNSTAGE_PLATFORM_WINDOWS_COMMON_H_
