// Standard output and standard error: bytes where redirected, UTF-16 text
// on a console.

#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/standard_streams.h"
#include "platform/windows/common.h"

namespace burnstage {

using detail::Utf8ToWide;

bool WriteStandardStream(std::FILE* stream, const Text& text) {
  const HANDLE handle = ::GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (text.empty() || !::GetConsoleMode(handle, &mode)) {
    // Redirected: the bytes as they are.
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  }
  // A console shows characters, which it would take the bytes as in its
  // own code page: give it the text in UTF-16, after what the stream still
  // holds.
  std::wstring wide;
  if (!Utf8ToWide(text, &wide) || std::fflush(stream) != 0) return false;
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

bool StandardErrorIsTerminal() {
  // As StandardOutputIsTerminal: a console, not any character device.
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

}  // namespace burnstage
