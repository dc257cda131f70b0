// Files opened for reading by their names.

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "platform/errors.h"
#include "platform/linux/common.h"
#include "platform/paths.h"
#include "platform/reading.h"

namespace burnstage {
namespace {

// True for what can be read to an end as a file's content: a regular file
// or a pipe. A folder's content is not a file's, and a device may never
// end, or change as it is opened (a tape rewinds).
bool IsReadableKind(mode_t mode) { return S_ISREG(mode) || S_ISFIFO(mode); }

}  // namespace

std::FILE* OpenFileForReading(const Text& path) {
  if (HoldsNulByte(path)) return nullptr;
  // Looked at before the open, which a device must not see, and again
  // after it, in case the name was given to something else meanwhile.
  struct stat status;
  if (stat(path.c_str(), &status) == 0 && !IsReadableKind(status.st_mode)) {
    errno = EINVAL;
    return nullptr;
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return nullptr;
  if (fstat(fileno(file), &status) != 0 || !IsReadableKind(status.st_mode)) {
    std::fclose(file);
    errno = EINVAL;
    return nullptr;
  }
  return file;
}

bool GetFileSizeByName(const Text& path, uint64_t* size) {
  struct stat status;
  if (HoldsNulByte(path)) return detail::Fail(kErrorInvalidName);
  if (stat(path.c_str(), &status) != 0) return detail::FailWithErrno();
  *size = static_cast<uint64_t>(status.st_size);
  return true;
}

}  // namespace burnstage
