// The paths of Windows: both separators, and the system paths that typed
// paths and the paths below them are made into.

#include <windows.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/paths.h"
#include "platform/windows/common.h"

namespace burnstage {

const char kPathSeparator = '\\';

bool IsPathSeparator(char byte) { return byte == '\\' || byte == '/'; }

namespace detail {
namespace {

bool IsExtendedPath(const std::wstring& path) { return path.rfind(L"\\\\?\\", 0) == 0; }

bool IsDevicePath(const std::wstring& path) { return path.rfind(L"\\\\.\\", 0) == 0; }

bool IsExtendedOrDevicePath(const std::wstring& path) {
  return IsExtendedPath(path) || IsDevicePath(path);
}

// True when the extended-length path `path` holds a "." or ".." element,
// which such a path cannot resolve: it names nothing.
bool HoldsDotElement(const std::wstring& path) {
  size_t start = 4;  // after \\?\ .
  while (start <= path.size()) {
    size_t end = path.find_first_of(L"\\/", start);
    if (end == std::wstring::npos) end = path.size();
    const std::wstring_view element(path.data() + start, end - start);
    if (element == L"." || element == L"..") return true;
    start = end + 1;
  }
  return false;
}

// Sets `wide` to the device path `given` ("\\.\" first), resolved as
// Win32 resolves it ("." and ".." elements, both separators) with a
// separator after it, then in its extended-length form ("\\?\" first),
// which the system takes further without rewriting the names joined to
// it. Returns false with the code of GetFullPathNameW.
bool MakeDevicePathExtended(const std::wstring& given, std::wstring* wide) {
  std::wstring full(given.size() + MAX_PATH, L'\0');
  const DWORD length =
      ::GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length == 0 || length >= full.size()) return false;
  full.resize(length);
  if (!IsDevicePath(full)) {
    ::SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  full[2] = L'?';
  *wide = std::move(full);
  return true;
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
  std::wstring full;
  size_t typed_size = 0;
  if (!FindTypedRoot(path, &full, &typed_size)) {
    if (IsExtendedPath(given)) {
      if (HoldsDotElement(given)) return FailWithPathNotFound();
      *wide = std::move(given);
      return true;
    }
    if (IsDevicePath(given)) return MakeDevicePathExtended(given, wide);
    return MakeFull(given, wide);
  }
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
        detail::IsExtendedPath(given)) {
      continue;  // refused or kept as it is all the same
    }
    // Made full as a folder, with a separator after it, as every path
    // below it is made: its last name is then neither taken for a device
    // ("aux") nor cut at its end ("tsp "). A device path is made
    // extended-length, so that the names joined to it are kept too.
    if (detail::IsDevicePath(given) ? !detail::MakeDevicePathExtended(given + L'\\', &full)
                                    : !detail::MakeFull(given + L'\\', &full)) {
      continue;
    }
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

}  // namespace burnstage
