// The platform operations over the Win32 ANSI functions.

#include <windows.h>

#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <memory>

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
                  kMaxPath == MAX_PATH,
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
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

}  // namespace

int32_t SHGetFolderPathA(int csidl, Text* path) {
  char buffer[MAX_PATH] = {};
  const HRESULT result = ::SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer);
  if (result < 0) return result;
  *path = buffer;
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
  if (search->handle == INVALID_HANDLE_VALUE) return kInvalidSearchHandle;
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
  return ::CopyFileA(existing.c_str(), target.c_str(), TRUE) != 0;
}

// The two folders, as paths: each copy goes by the joined paths.
struct FolderCopy::Folders {
  Text source;
  Text target;
};

namespace {

// `folder` and `name` joined as AppendPathElement joins them.
Text JoinedPath(const Text& folder, const Text& name) {
  if (folder.empty()) return name;
  return folder.back() == kPathSeparator ? folder + name : folder + kPathSeparator + name;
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
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(folder.get(), &information)) return false;
  identity->volume = information.dwVolumeSerialNumber;
  identity->index = (uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
  return true;
}

bool PrepareProcess() { return true; }

bool WriteStandardStream(std::FILE* stream, const Text& text) {
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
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

bool ConvertEightBitText(Text* /*content*/) { return true; }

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
