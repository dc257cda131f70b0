// The process's start, its arguments and its standard streams.

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "platform/copy.h"
#include "platform/errors.h"
#include "platform/process.h"
#include "platform/windows/common.h"

namespace burnstage {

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

namespace {

// Ctrl+C, Ctrl+Break or the console's closing, on a thread of the system's
// own: the copies in flight end first, then the handler after this one,
// at last the system's, which ends the process.
BOOL WINAPI EndCopiesOnConsoleEvent(DWORD /*event*/) {
  EndCopiesInFlight();
  return FALSE;
}

}  // namespace

bool PrepareProcess() {
  // A handle that was never given, or one that was closed, is no file.
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE) return false;
  ::SetLastError(NO_ERROR);
  if (::GetFileType(output) == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) return false;
  ::SetConsoleCtrlHandler(EndCopiesOnConsoleEvent, TRUE);
  return true;
}

// Win32 sets no limit on open handles short of the system's memory.
size_t OpenFileLimit() { return 1 << 20; }

// Win32's handle table grows without holding up the threads' opens.
void ReserveOpenFiles(size_t /*count*/) {}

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

bool IsPlatformHelpRequest(const Text& argument) { return argument == "/?"; }

}  // namespace burnstage
