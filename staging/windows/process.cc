// The process's start and its standard streams.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "staging/platform.h"

namespace burnstage {

bool PrepareProcess() { return true; }

// Win32 sets no limit on open handles short of the system's memory.
size_t OpenFileLimit() { return 1 << 20; }

// Windows ends a process on Ctrl+C by a thread of its own.
void PrepareWorkerThread() {}

bool WriteStandardStream(std::FILE* stream, const Text& text) {
  const HANDLE handle = ::GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (text.empty() || !::GetConsoleMode(handle, &mode)) {
    // Redirected: the bytes as they are.
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  }
  // A console shows characters, which it would take the bytes as in its
  // own code page: give it the text in UTF-16, anything that does not
  // decode as U+FFFD, after what the stream still holds.
  const int size = static_cast<int>(text.size());
  const int length = ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  if (length == 0 ||
      ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), length) != length) {
    return false;
  }
  if (std::fflush(stream) != 0) return false;
  for (size_t done = 0; done < wide.size();) {
    // Consoles take a limited amount at a time.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(wide.size() - done, 8192));
    DWORD written = 0;
    if (!::WriteConsoleW(handle, wide.data() + done, chunk, &written, nullptr) || written == 0) {
      return false;
    }
    done += written;
  }
  return true;
}

bool StandardOutputIsTerminal() {
  // Unlike _isatty, this is false for the NUL device and other character
  // devices that are not a console.
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool IsPlatformHelpRequest(const Text& argument) { return argument == "/?"; }

}  // namespace burnstage
