// Files opened for reading by their names, in UTF-8 at any length.

#include <windows.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "staging/platform.h"
#include "staging/windows/common.h"

namespace burnstage {

std::FILE* OpenFileForReading(const Text& path) {
  std::wstring wide;
  if (!detail::ToSystemPath(path, &wide)) return nullptr;
  // A folder does not open as a file.
  std::FILE* file = ::_wfopen(wide.c_str(), L"rb");
  if (file == nullptr) return nullptr;
  // A file or a pipe can be read to its end; a device such as CON or a
  // serial port may never end.
  struct _stat64 status;
  const int type = ::_fstat64(::_fileno(file), &status) == 0 ? status.st_mode & _S_IFMT : 0;
  if (type != _S_IFREG && type != _S_IFIFO) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

}  // namespace burnstage
