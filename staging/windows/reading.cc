// Files opened for reading by their names, in UTF-8 at any length.

#include <windows.h>

#include <cstdio>
#include <string>

#include "staging/platform.h"
#include "staging/windows/common.h"

namespace burnstage {

std::FILE* OpenFileForReading(const Text& path) {
  std::wstring wide;
  if (!detail::ToSystemPath(path, &wide)) return nullptr;
  // A folder does not open as a file.
  return ::_wfopen(wide.c_str(), L"rb");
}

}  // namespace burnstage
