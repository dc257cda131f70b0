// The error codes and paths that the POSIX platform files share.

#include "staging/posix/common.h"

#include <linux/magic.h>

#include <cerrno>

#include "staging/platform.h"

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

Text FolderOf(const Text& path) {
  const size_t separator = path.rfind('/');
  if (separator == Text::npos) return ".";
  if (separator == 0) return "/";
  return path.substr(0, separator);
}

Text NameOf(const Text& path) {
  const size_t separator = path.rfind('/');
  return separator == Text::npos ? path : path.substr(separator + 1);
}

bool IsKnownLocalFileSystem(const struct statfs& file_system) {
  switch (static_cast<unsigned long>(file_system.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
      return true;
    default:
      return false;
  }
}

}  // namespace detail

uint32_t GetLastError() { return detail::last_error; }

}  // namespace burnstage
