// Runs a program with CreateProcessW, its standard output and standard error
// going to temporary files, which the program cannot fill up as it could a
// pipe that nobody reads.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>

#include "tests/process.h"
#include "tests/process_windows.h"

namespace burnstage {
namespace {

// Closes a handle when it goes.
class UniqueHandle {
 public:
  explicit UniqueHandle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() {
    if (*this) CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }

 private:
  HANDLE handle_;
};

// A new empty file that the child inherits and that goes when closed.
UniqueHandle CreateInheritableTempFile() {
  char folder[MAX_PATH + 1];
  char path[MAX_PATH];
  if (GetTempPathA(sizeof folder, folder) == 0 || GetTempFileNameA(folder, "bst", 0, path) == 0) {
    return UniqueHandle();
  }
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return UniqueHandle(CreateFileA(
      path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
}

UniqueHandle OpenInheritableNulDevice() {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return UniqueHandle(CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                                  nullptr));
}

// Everything in `file`, with the CR LF line ends of text output as LF.
std::string ReadAsText(HANDLE file) {
  std::string content;
  if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
    ADD_FAILURE() << "cannot rewind an output file: " << GetLastError();
    return content;
  }
  char buffer[4096];
  DWORD count = 0;
  while (ReadFile(file, buffer, sizeof buffer, &count, nullptr) && count > 0) {
    content.append(buffer, count);
  }
  std::string text;
  text.reserve(content.size());
  for (size_t i = 0; i < content.size(); ++i) {
    if (content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n') continue;
    text.push_back(content[i]);
  }
  return text;
}

// `argument` quoted so that the child's start-up code splits it out again
// unchanged: backslashes are doubled only before a quote.
std::string QuoteArgument(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
    return argument;
  }
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (const char byte : argument) {
    if (byte == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(byte == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted.push_back(byte);
  }
  quoted.append(2 * backslashes, '\\');
  quoted.push_back('"');
  return quoted;
}

std::string CommandLine(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) {
    if (!line.empty()) line.push_back(' ');
    line += QuoteArgument(argument);
  }
  return line;
}

// Orders variable names as Windows does: without regard to case.
struct NameOrder {
  bool operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [](unsigned char x, unsigned char y) { return std::toupper(x) < std::toupper(y); });
  }
};

struct EnvironmentFreer {
  void operator()(char* block) const { FreeEnvironmentStringsA(block); }
};

// This process's environment with `changes` made, as an environment block.
std::string EnvironmentBlock(const ProcessOptions& options) {
  std::map<std::string, std::string, NameOrder> variables;
  const std::unique_ptr<char, EnvironmentFreer> current(GetEnvironmentStringsA());
  for (const char* entry = current.get(); entry != nullptr && *entry != '\0';
       entry += std::char_traits<char>::length(entry) + 1) {
    const std::string variable(entry);
    // Names such as "=C:" start with '='; the name ends at the next one.
    const size_t equals = variable.find('=', 1);
    variables[variable.substr(0, equals)] =
        equals == std::string::npos ? "" : variable.substr(equals + 1);
  }
  for (const auto& [name, value] : options.environment) {
    if (value) {
      variables[name] = *value;
    } else {
      variables.erase(name);
    }
  }
  std::string block;
  for (const auto& [name, value] : variables) {
    block += name + "=" + value;
    block.push_back('\0');
  }
  block.push_back('\0');
  return block;
}

// `utf8` in UTF-16.
std::wstring Wide(const std::string& utf8) {
  std::wstring wide(utf8.size(), L'\0');
  wide.resize(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(),
                                                      static_cast<int>(utf8.size()), wide.data(),
                                                      static_cast<int>(wide.size()))));
  return wide;
}

// Starts `arguments[0]` with the standard handles `in`, `out` and `error`;
// returns its process handle, or null after a test failure. The arguments
// are UTF-8 and reach the child whole, whatever its code page.
HANDLE Launch(const std::vector<std::string>& arguments, const ProcessOptions& options, HANDLE in,
              HANDLE out, HANDLE error) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = error;
  std::wstring command_line = Wide(CommandLine(arguments));
  std::string environment = EnvironmentBlock(options);
  PROCESS_INFORMATION started{};
  const std::wstring folder = Wide(options.current_folder);
  if (!CreateProcessW(Wide(arguments.at(0)).c_str(), command_line.data(), nullptr, nullptr, TRUE, 0,
                      environment.data(), folder.empty() ? nullptr : folder.c_str(), &startup,
                      &started)) {
    ADD_FAILURE() << "cannot start " << arguments[0] << ": " << GetLastError();
    return nullptr;
  }
  CloseHandle(started.hThread);
  return started.hProcess;
}

}  // namespace

HANDLE StartProcess(const std::vector<std::string>& arguments, const ProcessOptions& options) {
  const UniqueHandle nul = OpenInheritableNulDevice();
  if (!nul) {
    ADD_FAILURE() << "cannot open the null device: " << GetLastError();
    return nullptr;
  }
  return Launch(arguments, options, nul.get(), nul.get(), nul.get());
}

ProcessResult RunProcess(const std::vector<std::string>& arguments, const ProcessOptions& options) {
  ProcessResult result;
  if (options.file_size_limit) {
    ADD_FAILURE() << "a file size limit can be set on POSIX only";
    return result;
  }
  const UniqueHandle in = OpenInheritableNulDevice();
  const UniqueHandle out = CreateInheritableTempFile();
  const UniqueHandle err = CreateInheritableTempFile();
  if (!in || !out || !err) {
    ADD_FAILURE() << "cannot make the child's standard streams: " << GetLastError();
    return result;
  }
  const HANDLE started =
      Launch(arguments, options, in.get(), options.output_closed ? nullptr : out.get(),
             options.merge_error_into_output ? out.get() : err.get());
  if (started == nullptr) return result;
  const UniqueHandle process(started);
  DWORD exit_code = 0;
  if (WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(process.get(), &exit_code)) {
    ADD_FAILURE() << "cannot wait for " << arguments[0] << ": " << GetLastError();
    return result;
  }
  result.exit_status = static_cast<int>(exit_code);
  result.output = ReadAsText(out.get());
  result.error = ReadAsText(err.get());
  return result;
}

}  // namespace burnstage
