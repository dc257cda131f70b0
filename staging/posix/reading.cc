// Files opened for reading by their names.

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "staging/platform.h"

namespace burnstage {

std::FILE* OpenFileForReading(const Text& path) {
  if (HoldsNulByte(path)) return nullptr;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return nullptr;
  // A folder opens, but its size and content are not a file's.
  struct stat status;
  if (fstat(fileno(file), &status) != 0 || S_ISDIR(status.st_mode)) {
    std::fclose(file);
    errno = EISDIR;
    return nullptr;
  }
  return file;
}

}  // namespace burnstage
