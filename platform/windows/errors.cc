// The error codes, which are those of Win32 itself.

#include <windows.h>

#include "platform/errors.h"
#include "platform/windows/common.h"

namespace burnstage {

// Ties the program's own error constants to the Win32 codes at compile time, and sets and reads
// the calling thread's last error. Because the values are equal, GetLastError hands a Win32 code
// on unconverted and callers compare it with a kError constant. The two Fail functions set a code
// and return false, so that a bool function can fail in one return statement.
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

namespace detail {

bool FailWithInvalidName() {
  ::SetLastError(ERROR_INVALID_NAME);
  return false;
}

bool FailWithPathNotFound() {
  ::SetLastError(ERROR_PATH_NOT_FOUND);
  return false;
}

}  // namespace detail

// The leading :: picks the Win32 function; without it this function would call itself without end.
uint32_t GetLastError() { return ::GetLastError(); }

}  // namespace burnstage
