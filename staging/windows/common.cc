// What the Windows platform files share: the error codes, which are those
// of Win32 itself, and the crossing between UTF-8 and the system's UTF-16.

#include "staging/windows/common.h"

#include <shlobj.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "staging/platform.h"

namespace burnstage {
namespace {

// 255 UTF-16 units, the longest name NTFS holds, take at most 765 bytes.
static_assert(sizeof(FindData::cFileName) > 3 * size_t{255},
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

}  // namespace

namespace detail {

bool FailWithInvalidName() {
  ::SetLastError(ERROR_INVALID_NAME);
  return false;
}

bool Utf8ToWide(const Text& text, std::wstring* wide) {
  return DecodeCodePage(CP_UTF8, text, wide);
}

bool WideToUtf8(const wchar_t* wide, size_t length, Text* text) {
  text->clear();
  if (length == 0) return true;
  const int units = static_cast<int>(length);
  const int size = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, units, nullptr, 0,
                                         nullptr, nullptr);
  if (size == 0) return false;
  text->resize(static_cast<size_t>(size));
  return ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, units, text->data(), size,
                               nullptr, nullptr) == size;
}

namespace {

bool IsExtendedOrDevicePath(const std::wstring& path) {
  return path.rfind(L"\\\\?\\", 0) == 0 || path.rfind(L"\\\\.\\", 0) == 0;
}

// Sets `wide` to `given`, a path that is neither extended-length nor a
// device path, made full as Win32 makes a typed path, then extended-length.
// Returns false with the code of GetFullPathNameW.
bool MakeFull(const std::wstring& given, std::wstring* wide) {
  std::wstring full(given.size() + MAX_PATH, L'\0');
  DWORD length =
      ::GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length >= full.size()) {
    // Too short: `length` is the size it needs, its NUL included.
    full.resize(length);
    length =
        ::GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (length == 0 || length >= full.size()) return false;
  full.resize(length);
  if (full.rfind(L"\\\\", 0) == 0) {
    // A share, or a device path that the full path leads to.
    if (IsExtendedOrDevicePath(full)) {
      *wide = std::move(full);
    } else {
      *wide = L"\\\\?\\UNC\\" + full.substr(2);
    }
    return true;
  }
  *wide = L"\\\\?\\" + full;
  return true;
}

}  // namespace
}  // namespace detail

// Read through pointers, which cppcheck does not follow.
struct TypedPaths::Roots {
  // A path typed by the user, in its own spelling, and the system path it
  // was made into once.
  struct Root {
    Text typed;
    // cppcheck-suppress unusedStructMember
    std::wstring full;
  };
  // cppcheck-suppress unusedStructMember
  std::vector<Root> roots;
};

namespace detail {
namespace {

// The typed paths of the running commands. Worker threads read them while
// they prepare copies.
std::mutex typed_roots_mutex;
std::vector<const TypedPaths::Roots*> typed_roots;

// True when `path` is the typed path `typed`, or `typed` and more after a
// separator.
bool StartsWithTypedPath(const Text& path, const Text& typed) {
  if (typed.empty() || path.compare(0, typed.size(), typed) != 0) return false;
  return path.size() == typed.size() || IsPathSeparator(typed.back()) ||
         IsPathSeparator(path[typed.size()]);
}

// Sets `full` to the system path of the longest typed path that `path`
// starts with, and `typed_size` to that typed path's length. Returns false
// when `path` starts with none.
bool FindTypedRoot(const Text& path, std::wstring* full, size_t* typed_size) {
  const std::lock_guard<std::mutex> lock(typed_roots_mutex);
  const TypedPaths::Roots::Root* longest = nullptr;
  for (const TypedPaths::Roots* held : typed_roots) {
    for (const TypedPaths::Roots::Root& root : held->roots) {
      if (StartsWithTypedPath(path, root.typed) &&
          (longest == nullptr || root.typed.size() > longest->typed.size())) {
        longest = &root;
      }
    }
  }
  if (longest == nullptr) return false;
  *full = longest->full;
  *typed_size = longest->typed.size();
  return true;
}

}  // namespace

bool ToSystemPath(const Text& path, std::wstring* wide) {
  std::wstring given;
  if (path.empty() || HoldsNulByte(path) || !Utf8ToWide(path, &given)) {
    return FailWithInvalidName();
  }
  if (IsExtendedOrDevicePath(given)) {
    *wide = std::move(given);
    return true;
  }
  std::wstring full;
  size_t typed_size = 0;
  if (!FindTypedRoot(path, &full, &typed_size)) return MakeFull(given, wide);
  // The names after the typed path, exactly as they are: a separator cuts
  // no UTF-8 character, and no name holds one.
  std::wstring names;
  if (!Utf8ToWide(path.substr(typed_size), &names)) return FailWithInvalidName();
  size_t start = 0;
  while (start < names.size() && (names[start] == L'\\' || names[start] == L'/')) ++start;
  names.erase(0, start);
  std::replace(names.begin(), names.end(), L'/', L'\\');
  if (!names.empty() && full.back() != L'\\') full += L'\\';
  *wide = full + names;
  return true;
}

}  // namespace detail

TypedPaths::TypedPaths(const std::vector<Text>& paths) : roots_(std::make_unique<Roots>()) {
  for (const Text& path : paths) {
    std::wstring given;
    std::wstring full;
    if (path.empty() || HoldsNulByte(path) || !detail::Utf8ToWide(path, &given) ||
        detail::IsExtendedOrDevicePath(given)) {
      continue;  // refused or kept as it is all the same
    }
    // Made full as a folder, with a separator after it, as every path
    // below it is made: its last name is then neither taken for a device
    // ("aux") nor cut at its end ("tsp ").
    if (!detail::MakeFull(given + L'\\', &full)) continue;
    // A drive's root keeps its separator; any other folder goes without.
    if (full.size() > 7 && full.back() == L'\\') full.pop_back();
    roots_->roots.push_back(Roots::Root{path, std::move(full)});
  }
  const std::lock_guard<std::mutex> lock(detail::typed_roots_mutex);
  detail::typed_roots.push_back(roots_.get());
}

TypedPaths::~TypedPaths() {
  const std::lock_guard<std::mutex> lock(detail::typed_roots_mutex);
  std::vector<const Roots*>& held = detail::typed_roots;
  held.erase(std::remove(held.begin(), held.end(), roots_.get()), held.end());
}

uint32_t GetLastError() { return ::GetLastError(); }

}  // namespace burnstage
