// The process's start, its arguments and its standard streams.

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "staging/platform.h"
#include "staging/windows/common.h"

namespace burnstage {

using detail::Utf8ToWide;
using detail::WideToUtf8;

namespace {

struct LocalFreer {
  void operator()(LPWSTR* block) const { ::LocalFree(block); }
};

}  // namespace

std::vector<Text> GetProgramArguments(int /*argc*/, const char* const /*argv*/[]) {
  std::vector<Text> arguments;
  int count = 0;
  const std::unique_ptr<LPWSTR, LocalFreer> split(
      ::CommandLineToArgvW(::GetCommandLineW(), &count));
  if (!split) return arguments;
  for (int i = 0; i < count; ++i) {
    const wchar_t* const argument = split.get()[i];
    const size_t length = std::wcslen(argument);
    Text text;
    if (!WideToUtf8(argument, length, &text)) {
      // The one lossy step: a lone surrogate as U+FFFD.
      const int units = static_cast<int>(length);
      const int size =
          ::WideCharToMultiByte(CP_UTF8, 0, argument, units, nullptr, 0, nullptr, nullptr);
      text.resize(static_cast<size_t>(size));
      ::WideCharToMultiByte(CP_UTF8, 0, argument, units, text.data(), size, nullptr, nullptr);
    }
    arguments.push_back(std::move(text));
  }
  return arguments;
}

bool PrepareProcess() {
  // A handle that was never given, or one that was closed, is no file.
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE) return false;
  ::SetLastError(NO_ERROR);
  return ::GetFileType(output) != FILE_TYPE_UNKNOWN || ::GetLastError() == NO_ERROR;
}

// Win32 sets no limit on open handles short of the system's memory.
size_t OpenFileLimit() { return 1 << 20; }

size_t UsableProcessorCount() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) || process == 0) {
    return 1;
  }
  size_t count = 0;
  for (; process != 0; process &= process - 1) ++count;
  return count;
}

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

bool IsPlatformHelpRequest(const Text& argument) { return argument == "/?"; }

}  // namespace burnstage
