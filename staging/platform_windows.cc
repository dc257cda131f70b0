// The platform operations over the Win32 ANSI functions.

#include <windows.h>

#include <shlobj.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "staging/platform.h"

namespace burnstage {

const char kPathSeparator = '\\';
const char StagingSubpath[] = "Local Settings\\Application Data\\Microsoft\\CD Burning";

bool IsPathSeparator(char byte) { return byte == '\\' || byte == '/'; }

// The Win32 search handle of a running folder search.
struct FolderSearch {
  HANDLE handle = INVALID_HANDLE_VALUE;
};

namespace {

static_assert(sizeof(FindData::cFileName) == sizeof(WIN32_FIND_DATAA::cFileName),
              "FindData holds every name a search delivers");
static_assert(
    kErrorFileNotFound == ERROR_FILE_NOT_FOUND && kErrorPathNotFound == ERROR_PATH_NOT_FOUND &&
        kErrorTooManyOpenFiles == ERROR_TOO_MANY_OPEN_FILES &&
        kErrorAccessDenied == ERROR_ACCESS_DENIED &&
        kErrorNotEnoughMemory == ERROR_NOT_ENOUGH_MEMORY &&
        kErrorNotSameDevice == ERROR_NOT_SAME_DEVICE && kErrorNoMoreFiles == ERROR_NO_MORE_FILES &&
        kErrorWriteProtect == ERROR_WRITE_PROTECT && kErrorGenFailure == ERROR_GEN_FAILURE &&
        kErrorNotSupported == ERROR_NOT_SUPPORTED && kErrorFileExists == ERROR_FILE_EXISTS &&
        kErrorInvalidParameter == ERROR_INVALID_PARAMETER && kErrorDiskFull == ERROR_DISK_FULL &&
        kErrorInvalidName == ERROR_INVALID_NAME && kErrorDirNotEmpty == ERROR_DIR_NOT_EMPTY &&
        kErrorBusy == ERROR_BUSY && kErrorAlreadyExists == ERROR_ALREADY_EXISTS &&
        kErrorFilenameExcedRange == ERROR_FILENAME_EXCED_RANGE &&
        kErrorFileTooLarge == ERROR_FILE_TOO_LARGE && kErrorIoDevice == ERROR_IO_DEVICE &&
        kErrorCantResolveFilename == ERROR_CANT_RESOLVE_FILENAME,
    "the error codes are those of Win32");
static_assert(kFileAttributeDirectory == FILE_ATTRIBUTE_DIRECTORY &&
                  kFileAttributeNormal == FILE_ATTRIBUTE_NORMAL && kCsidlCookies == CSIDL_COOKIES &&
                  kCsidlCdburnArea == CSIDL_CDBURN_AREA &&
                  kCsidlFlagDontVerify == CSIDL_FLAG_DONT_VERIFY && kMaxPath == MAX_PATH,
              "the constants are those of Win32");

bool FailWithInvalidName() {
  ::SetLastError(ERROR_INVALID_NAME);
  return false;
}

void CopyEntry(const WIN32_FIND_DATAA& found, FindData* data) {
  data->dwFileAttributes = found.dwFileAttributes;
  std::memcpy(data->cFileName, found.cFileName, sizeof data->cFileName);
}

// Closes a file handle when it goes.
class UniqueHandle {
 public:
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.handle_) {
    other.handle_ = INVALID_HANDLE_VALUE;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(UniqueHandle&&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }

  // Closes the handle now, leaving the error code of the last failure as
  // it was; returns false.
  bool CloseAfterFailure() {
    const DWORD error = ::GetLastError();
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    ::SetLastError(error);
    return false;
  }

 private:
  HANDLE handle_;
};

// `text` in UTF-16, decoded from the code page `code_page`; false if a byte
// sequence does not decode.
bool DecodeCodePage(UINT code_page, const Text& text, std::wstring* wide) {
  wide->clear();
  if (text.empty()) return true;
  const int size = static_cast<int>(text.size());
  const int length =
      ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (length == 0) return false;
  wide->resize(static_cast<size_t>(length));
  return ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text.data(), size, wide->data(),
                               length) == length;
}

// The ANSI code page of the user's locale, which a process without the
// UTF-8 code page would have; zero when it has none.
UINT UserAnsiCodePage() {
  wchar_t digits[8] = {};
  if (::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE, digits,
                        static_cast<int>(sizeof digits / sizeof digits[0])) == 0) {
    return 0;
  }
  UINT code_page = 0;
  for (const wchar_t* digit = digits; *digit >= L'0' && *digit <= L'9'; ++digit) {
    code_page = code_page * 10 + static_cast<UINT>(*digit - L'0');
  }
  return code_page;
}

// Marks the open file `file` to be deleted when its last handle closes,
// which the system also does when the process dies, or takes the mark off.
bool SetDeleteMark(HANDLE file, bool marked) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = marked ? TRUE : FALSE;
  return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

// Sets the attributes and the last-write time of the open file `file`.
bool SetAttributesAndTime(HANDLE file, DWORD attributes, const FILETIME& last_write) {
  FILE_BASIC_INFO basic{};  // zero times stay as they are
  basic.LastWriteTime.LowPart = last_write.dwLowDateTime;
  basic.LastWriteTime.HighPart = static_cast<LONG>(last_write.dwHighDateTime);
  basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
  return ::SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != 0;
}

// Gives the open file `file` the name `target`, failing when that is taken.
bool RenameOpenFile(HANDLE file, const Text& target) {
  std::wstring name;
  if (!DecodeCodePage(CP_ACP, target, &name)) return FailWithInvalidName();
  const size_t name_bytes = name.size() * sizeof(wchar_t);
  // FILE_RENAME_INFO ends in the first character of the name; the rest
  // follows it, with a terminating NUL.
  std::vector<std::max_align_t> storage(
      (offsetof(FILE_RENAME_INFO, FileName) + name_bytes + sizeof(wchar_t)) /
          sizeof(std::max_align_t) +
      1);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(storage.data());
  rename->ReplaceIfExists = FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(rename->FileName, name.c_str(), name_bytes + sizeof(wchar_t));
  return ::SetFileInformationByHandle(file, FileRenameInfo, rename,
                                      static_cast<DWORD>(storage.size() * sizeof storage[0])) != 0;
}

// Creates a new hidden file in the folder of `target`, open for writing and
// marked to be deleted, so that it never outlives the process unless
// renamed. Its name is unique by construction: the process id, the time of
// the run's first such file (against a run of the same id that left one
// behind) and a count. Returns an invalid handle on failure, with
// ERROR_ALREADY_EXISTS when that name is taken all the same.
UniqueHandle CreateDeletePendingFile(const Text& target) {
  static const Text prefix = "~burnstage-" + std::to_string(::GetCurrentProcessId()) + "-" +
                             std::to_string(::GetTickCount64()) + "-";
  static unsigned counter = 0;
  size_t folder_end = target.size();
  while (folder_end > 0 && !IsPathSeparator(target[folder_end - 1])) --folder_end;
  const Text temp = target.substr(0, folder_end) + prefix + std::to_string(counter++) + ".tmp";
  UniqueHandle file(::CreateFileA(temp.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr));
  if (!file) {
    if (::GetLastError() == ERROR_FILE_EXISTS) ::SetLastError(ERROR_ALREADY_EXISTS);
    return file;
  }
  if (SetDeleteMark(file.get(), true)) return file;
  // A file that cannot be marked is removed at once.
  file.CloseAfterFailure();
  ::DeleteFileA(temp.c_str());
  return UniqueHandle(INVALID_HANDLE_VALUE);
}

// Copies everything from `source` to `target`, both open files.
bool CopyContent(HANDLE source, HANDLE target) {
  // One buffer for every copy of the run, which copies one file at a time.
  static char buffer[1 << 20];
  for (;;) {
    DWORD read = 0;
    if (!::ReadFile(source, buffer, static_cast<DWORD>(sizeof buffer), &read, nullptr)) {
      return false;
    }
    if (read == 0) return true;
    for (DWORD done = 0; done < read;) {
      DWORD written = 0;
      if (!::WriteFile(target, buffer + done, read - done, &written, nullptr)) return false;
      done += written;
    }
  }
}

}  // namespace

int32_t SHGetFolderPathA(int csidl, Text* path) {
  char buffer[MAX_PATH] = {};
  const HRESULT result = ::SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer);
  if (result == S_OK) *path = buffer;
  return result;
}

bool CreateDirectoryA(const Text& path) {
  if (HoldsNulByte(path)) return FailWithInvalidName();
  return ::CreateDirectoryA(path.c_str(), nullptr) != 0;
}

SearchHandle FindFirstFileA(const Text& pattern, FindData* data) {
  if (HoldsNulByte(pattern)) {
    FailWithInvalidName();
    return kInvalidSearchHandle;
  }
  auto search = std::make_unique<FolderSearch>();
  WIN32_FIND_DATAA found;
  search->handle = ::FindFirstFileA(pattern.c_str(), &found);
  if (search->handle == INVALID_HANDLE_VALUE) {
    // Freeing the search must not change the code the failed call set.
    const DWORD error = ::GetLastError();
    search.reset();
    ::SetLastError(error);
    return kInvalidSearchHandle;
  }
  CopyEntry(found, data);
  return search.release();
}

bool FindNextFileA(SearchHandle search, FindData* data) {
  WIN32_FIND_DATAA found;
  if (!::FindNextFileA(search->handle, &found)) return false;
  CopyEntry(found, data);
  return true;
}

bool FindClose(SearchHandle search) {
  const std::unique_ptr<FolderSearch> owned(search);
  return ::FindClose(owned->handle) != 0;
}

bool CopyFileA(const Text& existing, const Text& target) {
  if (HoldsNulByte(existing) || HoldsNulByte(target)) return FailWithInvalidName();
  const UniqueHandle source(::CreateFileA(
      existing.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!source) return false;
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(source.get(), &information)) return false;
  // A taken name fails before anything is copied; the rename below still
  // refuses it should it be taken meanwhile.
  if (::GetFileAttributesA(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
    ::SetLastError(ERROR_FILE_EXISTS);
    return false;
  }
  UniqueHandle copy = CreateDeletePendingFile(target);
  // A taken temporary name is told apart from a taken target name.
  if (!copy && ::GetLastError() == ERROR_ALREADY_EXISTS) return false;
  if (!copy) {
    // No marked file beside the target: a file system that refuses the
    // mark (some network shares), or a folder where the file cannot be
    // made at all, for which the system's copy fails with the right code.
    return ::CopyFileA(existing.c_str(), target.c_str(), TRUE) != 0;
  }
  constexpr DWORD kCopiedAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                      FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  const DWORD attributes = information.dwFileAttributes & kCopiedAttributes;
  if (!CopyContent(source.get(), copy.get()) ||
      !SetAttributesAndTime(copy.get(), attributes, information.ftLastWriteTime) ||
      !SetDeleteMark(copy.get(), false)) {
    return copy.CloseAfterFailure();  // still marked, so it goes
  }
  if (!RenameOpenFile(copy.get(), target)) {
    DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS) error = ERROR_FILE_EXISTS;
    // A read-only file cannot be marked for deletion.
    SetAttributesAndTime(copy.get(), FILE_ATTRIBUTE_HIDDEN, information.ftLastWriteTime);
    SetDeleteMark(copy.get(), true);
    ::SetLastError(error);
    return copy.CloseAfterFailure();
  }
  return true;
}

// The two folders, as paths: each copy goes by the joined paths.
struct FolderCopy::Folders {
  Text source;
  Text target;
};

namespace {

// `folder` and the entry name `name` joined as AppendPathElement joins
// them (an entry name never starts with a separator).
Text JoinedPath(const Text& folder, const Text& name) {
  if (folder.empty()) return name;
  return IsPathSeparator(folder.back()) ? folder + name : folder + kPathSeparator + name;
}

}  // namespace

FolderCopy::FolderCopy(const Text& source, const Text& target)
    : folders_(new Folders{source, target}) {}

FolderCopy::~FolderCopy() = default;

bool FolderCopy::Copy(const Text& name) {
  return burnstage::CopyFileA(JoinedPath(folders_->source, name),
                              JoinedPath(folders_->target, name));
}

uint32_t GetLastError() { return ::GetLastError(); }

bool GetFolderIdentity(const Text& path, FolderIdentity* identity) {
  if (HoldsNulByte(path)) return FailWithInvalidName();
  // Backup semantics let CreateFile open a folder.
  const UniqueHandle folder(::CreateFileA(
      path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!folder) return false;
  FILE_ID_INFO id;
  if (::GetFileInformationByHandleEx(folder.get(), FileIdInfo, &id, sizeof id)) {
    static_assert(sizeof id.FileId.Identifier == 2 * sizeof identity->index, "a 128-bit id");
    identity->volume = id.VolumeSerialNumber;
    std::memcpy(&identity->index, id.FileId.Identifier, sizeof identity->index);
    std::memcpy(&identity->index_high, id.FileId.Identifier + sizeof identity->index,
                sizeof identity->index_high);
    return true;
  }
  // Before Windows 8, and on file systems that do not tell it, the 64-bit
  // file index.
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(folder.get(), &information)) return false;
  identity->volume = information.dwVolumeSerialNumber;
  identity->index = (uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
  return true;
}

bool PrepareProcess() { return true; }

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

bool ConvertUtf16ToText(const std::u16string& units, Text* text) {
  text->clear();
  if (units.empty()) return true;
  const auto* wide = reinterpret_cast<const wchar_t*>(units.data());
  const int wide_length = static_cast<int>(units.size());
  // The UTF-8 code page reports an unpaired surrogate as an error; the
  // others put their default character in place of anything they lack.
  const UINT code_page = ::GetACP();
  const DWORD flags = code_page == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL used_default = FALSE;
  BOOL* const used_default_out = code_page == CP_UTF8 ? nullptr : &used_default;
  const int length =
      ::WideCharToMultiByte(code_page, flags, wide, wide_length, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return false;
  text->resize(static_cast<size_t>(length));
  return ::WideCharToMultiByte(code_page, flags, wide, wide_length, text->data(), length, nullptr,
                               used_default_out) == length &&
         !used_default;
}

bool ConvertEightBitText(Text* content) {
  // Without the UTF-8 code page (before Windows 10 1903) a command file is
  // read in the ANSI code page, as the editors of those systems save it.
  if (::GetACP() != CP_UTF8) return true;
  std::wstring wide;
  if (DecodeCodePage(CP_UTF8, *content, &wide)) return true;
  // Not UTF-8: saved as "ANSI", in the code page of the user's locale.
  const UINT legacy = UserAnsiCodePage();
  if (legacy == 0 || legacy == CP_UTF8 || !DecodeCodePage(legacy, *content, &wide)) return false;
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
  Text text(static_cast<size_t>(length), '\0');
  if (length == 0 || ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           text.data(), length, nullptr, nullptr) != length) {
    return false;
  }
  *content = std::move(text);
  return true;
}

size_t CountNameCharacters(const Text& name) {
  if (name.empty()) return 0;
  const int units = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.data(),
                                          static_cast<int>(name.size()), nullptr, 0);
  return units > 0 ? static_cast<size_t>(units) : name.size();
}

bool StandardOutputIsTerminal() {
  // Unlike _isatty, this is false for the NUL device and other character
  // devices that are not a console.
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool IsPlatformHelpRequest(const Text& argument) { return argument == "/?"; }

}  // namespace burnstage
