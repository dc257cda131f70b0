// What the Windows platform files share: a handle that closes itself and
// the failure of a name that no call can take.

#ifndef BURNSTAGE_STAGING_WINDOWS_COMMON_H_
#define BURNSTAGE_STAGING_WINDOWS_COMMON_H_

#include <windows.h>

#include <string>

#include "common/text.h"

namespace burnstage {
namespace detail {

// Leaves ERROR_INVALID_NAME for GetLastError; returns false.
bool FailWithInvalidName();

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

}  // namespace detail
}  // namespace burnstage

#endif  // BURNSTAGE_STAGING_WINDOWS_COMMON_H_
