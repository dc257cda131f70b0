// The Win32 error codes of failed POSIX calls, kept for GetLastError.

#include <cerrno>
#include <cstdint>

#include "platform/errors.h"
#include "platform/linux/common.h"

namespace burnstage {
namespace detail {
namespace {

// Each thread has its own, as on Win32: a copy prepared on a worker thread
// never changes the code the main thread is about to read.
thread_local uint32_t last_error = 0;

}  // namespace

uint32_t ErrorCodeFromErrno(int error) {
  switch (error) {
    case ENOENT:
      return kErrorFileNotFound;
    case ENOTDIR:
      return kErrorPathNotFound;
    case EMFILE:
    case ENFILE:
      return kErrorTooManyOpenFiles;
    case EACCES:
    case EPERM:
      return kErrorAccessDenied;
    case ENOMEM:
      return kErrorNotEnoughMemory;
    case EXDEV:
      return kErrorNotSameDevice;
    case EROFS:
      return kErrorWriteProtect;
    case EEXIST:
      return kErrorFileExists;
    case EINVAL:
      return kErrorInvalidParameter;
    case ENOSPC:
    case EDQUOT:
      return kErrorDiskFull;
    case ENOTEMPTY:
      return kErrorDirNotEmpty;
    case EBUSY:
    case ETXTBSY:
      return kErrorBusy;
    case ENAMETOOLONG:
      return kErrorFilenameExcedRange;
    case EFBIG:
      return kErrorFileTooLarge;
    case EIO:
      return kErrorIoDevice;
    case ELOOP:
      return kErrorCantResolveFilename;
    case EOPNOTSUPP:
      return kErrorNotSupported;
    default:
      return kErrorGenFailure;
  }
}

bool Fail(uint32_t code) {
  last_error = code;
  return false;
}

bool FailWithErrno() { return Fail(ErrorCodeFromErrno(errno)); }

bool FailWithErrnoInFolder() {
  return Fail(errno == ENOENT ? kErrorPathNotFound : ErrorCodeFromErrno(errno));
}

}  // namespace detail

uint32_t GetLastError() { return detail::last_error; }

}  // namespace burnstage
