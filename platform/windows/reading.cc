// Files opened for reading by their names, in UTF-8 at any length.

#include <windows.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/reading.h"
#include "platform/windows/common.h"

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

bool GetFileSizeByName(const Text& path, uint64_t* size) {
  std::wstring wide;
  if (!detail::ToSystemPath(path, &wide)) return false;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) return false;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    *size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
  }
  // A link tells its own size: the file it leads to is opened for its.
  const detail::UniqueHandle file(
      ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER length;
  if (!file || !::GetFileSizeEx(file.get(), &length)) return false;
  *size = static_cast<uint64_t>(length.QuadPart);
  return true;
}

}  // namespace burnstage
