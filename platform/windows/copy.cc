// The file copies over the wide Win32 functions: content into a hidden new
// file marked for deletion, then the final name, so that a copy is whole or
// absent at any path length.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/copy.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/temporary_names.h"
#include "platform/windows/common.h"
#include "platform/windows/flush.h"

namespace burnstage {

using detail::ToSystemPath;
using detail::UniqueHandle;

namespace {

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

// Gives the open file `file` the name `name`, a system path, failing when
// that is taken.
bool RenameOpenFile(HANDLE file, const std::wstring& name) {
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

// What became of the hidden file that a copy is written into.
enum class PendingFile {
  kMade,      // made and marked to be deleted
  kUnmarked,  // made, but the file system refuses the mark; removed again
  kFailed,    // not made
};

// Creates a new hidden file beside `target`, a system path, open for
// writing and marked to be deleted, so that it never outlives the process
// unless renamed, and sets `file` to it. Its name is unique by
// construction: the process id, the time of the run's first such file
// (against a run of the same id that left one behind) and a count. Fails
// with ERROR_ALREADY_EXISTS when that name is taken all the same.
PendingFile CreateDeletePendingFile(const std::wstring& target, UniqueHandle* file) {
  static const uint64_t process = ::GetCurrentProcessId();
  static const uint64_t tick = ::GetTickCount64();
  static std::atomic<uint64_t> counter{0};
  const Text name = TemporaryCopyName(kWindowsTemporaryLead, process, tick, counter++);
  // A system path is full: its folder ends at its last backslash. The name
  // is ASCII, each byte one unit.
  const std::wstring temp =
      target.substr(0, target.rfind(L'\\') + 1) + std::wstring(name.begin(), name.end());
  UniqueHandle made(::CreateFileW(temp.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr));
  if (!made) {
    if (::GetLastError() == ERROR_FILE_EXISTS) ::SetLastError(ERROR_ALREADY_EXISTS);
    return PendingFile::kFailed;
  }
  if (SetDeleteMark(made.get(), true)) {
    *file = std::move(made);
    return PendingFile::kMade;
  }
  // A file that cannot be marked is removed at once.
  made.CloseAfterFailure();
  ::DeleteFileW(temp.c_str());
  return PendingFile::kUnmarked;
}

// Copies everything from `source` to `target`, both open files.
bool CopyContent(HANDLE source, HANDLE target) {
  // One buffer for each thread that copies, made at its first copy; small
  // enough that the buffers of all workers stay within a few MiB.
  constexpr DWORD kBufferSize = 256 << 10;
  thread_local const std::unique_ptr<char[]> buffer_memory(new char[kBufferSize]);
  char* const buffer = buffer_memory.get();
  for (;;) {
    DWORD read = 0;
    if (!::ReadFile(source, buffer, kBufferSize, &read, nullptr)) {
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

// A prepared copy: the filled hidden file, still marked for deletion, or
// the paths for the system's own copy when it is named, or the code of a
// failure.
struct PreparedCopy::File {
  // Both are read through references, which cppcheck does not follow.
  // cppcheck-suppress unusedStructMember
  std::wstring source_path;
  // cppcheck-suppress unusedStructMember
  std::wstring target_path;
  UniqueHandle copy{INVALID_HANDLE_VALUE};
  DWORD attributes = 0;  // the source's, which the copy takes with its name
  FILETIME last_write{};
  uint64_t size = 0;  // the source's
  bool system_copy_when_named = false;
  bool failed = false;
  DWORD error = 0;
};

PreparedCopy::PreparedCopy() = default;
PreparedCopy::PreparedCopy(PreparedCopy&& other) noexcept = default;
PreparedCopy& PreparedCopy::operator=(PreparedCopy&& other) noexcept = default;
PreparedCopy::~PreparedCopy() = default;

bool PreparedCopy::failed() const { return file_ && file_->failed; }

uint64_t PreparedCopy::source_size() const { return file_ && !file_->failed ? file_->size : 0; }

namespace {

// Prepares the copy of `existing` to `target` as CopyFileA does it, short
// of the name, in `prepared`: the content, attributes and time in a hidden
// file marked for deletion, flushed to the disk. Returns false on failure.
bool PrepareCopyFile(const Text& existing, const Text& target, PreparedCopy::File* prepared) {
  std::wstring& source_path = prepared->source_path;
  std::wstring& target_path = prepared->target_path;
  if (!ToSystemPath(existing, &source_path) || !ToSystemPath(target, &target_path)) return false;
  const UniqueHandle source(::CreateFileW(
      source_path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!source) return false;
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(source.get(), &information)) return false;
  prepared->size = (uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
  // A taken name fails before anything is copied; the rename below still
  // refuses it should it be taken meanwhile.
  if (::GetFileAttributesW(target_path.c_str()) != INVALID_FILE_ATTRIBUTES) {
    ::SetLastError(ERROR_FILE_EXISTS);
    return false;
  }
  UniqueHandle copy(INVALID_HANDLE_VALUE);
  switch (CreateDeletePendingFile(target_path, &copy)) {
    case PendingFile::kMade:
      break;
    case PendingFile::kUnmarked:
      // A file system that refuses the mark (some network shares): the
      // system's copy, straight to the final name, when the copy is named.
      prepared->system_copy_when_named = true;
      return true;
    case PendingFile::kFailed:
      return false;
  }
  constexpr DWORD kCopiedAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                      FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  const DWORD attributes = information.dwFileAttributes & kCopiedAttributes;
  // The data reaches the disk before the journaled rename names it. The
  // copy stays hidden until it has its name.
  if (!CopyContent(source.get(), copy.get()) ||
      !SetAttributesAndTime(copy.get(), attributes | FILE_ATTRIBUTE_HIDDEN,
                            information.ftLastWriteTime) ||
      !::FlushFileBuffers(copy.get())) {
    return copy.CloseAfterFailure();  // still marked, so it goes
  }
  prepared->attributes = attributes;
  prepared->last_write = information.ftLastWriteTime;
  prepared->copy = std::move(copy);
  return true;
}

// Gives the copy `prepared` its name, as CopyFileA does. Returns false on
// failure.
bool NameCopyFile(PreparedCopy::File* prepared) {
  const std::wstring& target_path = prepared->target_path;
  if (prepared->system_copy_when_named) {
    if (::CopyFileW(prepared->source_path.c_str(), target_path.c_str(), TRUE) == 0) return false;
    detail::RememberFolderOf(target_path);
    return true;
  }
  UniqueHandle& copy = prepared->copy;
  if (!SetDeleteMark(copy.get(), false)) return copy.CloseAfterFailure();
  if (!RenameOpenFile(copy.get(), target_path)) {
    DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS) error = ERROR_FILE_EXISTS;
    // A read-only file cannot be marked for deletion.
    SetAttributesAndTime(copy.get(), FILE_ATTRIBUTE_HIDDEN, prepared->last_write);
    SetDeleteMark(copy.get(), true);
    ::SetLastError(error);
    return copy.CloseAfterFailure();
  }
  // Right after the name, the source's own attributes: no longer hidden,
  // unless the source is.
  const bool attributes_set =
      SetAttributesAndTime(copy.get(), prepared->attributes, prepared->last_write);
  detail::RememberFolderOf(target_path);
  return attributes_set || copy.CloseAfterFailure();
}

// Prepares the copy of `existing` to `target` into a new object.
std::unique_ptr<PreparedCopy::File> NewPreparedCopy(const Text& existing, const Text& target) {
  auto prepared = std::make_unique<PreparedCopy::File>();
  if (!PrepareCopyFile(existing, target, prepared.get())) {
    prepared->failed = true;
    prepared->error = ::GetLastError();
    prepared->copy.CloseAfterFailure();
  }
  return prepared;
}

}  // namespace

void CheckCopiesCanBeMade() {}

bool CopyFileA(const Text& existing, const Text& target) {
  const std::unique_ptr<PreparedCopy::File> prepared = NewPreparedCopy(existing, target);
  if (prepared->failed) {
    ::SetLastError(prepared->error);
    return false;
  }
  return NameCopyFile(prepared.get());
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

// A file moved into another folder keeps the permissions it inherited
// where it was made, so every copy is prepared in its own target.
FolderCopy::FolderCopy(const Text& source, const Text& target, FolderCopy& /*holding*/)
    : folders_(new Folders{source, target}) {}

FolderCopy::~FolderCopy() = default;

bool FolderCopy::Copy(const Text& name) {
  PreparedCopy prepared = Prepare(name);
  return Name(prepared);
}

PreparedCopy FolderCopy::Prepare(const Text& name) {
  PreparedCopy prepared;
  prepared.file_ =
      NewPreparedCopy(JoinedPath(folders_->source, name), JoinedPath(folders_->target, name));
  return prepared;
}

bool CopiesCanBePreparedInAnotherFolder() { return false; }

bool FolderCopy::CanName(const PreparedCopy& prepared, std::optional<uint64_t>* /*source_size*/) {
  return !prepared.failed();
}

bool FolderCopy::Name(const PreparedCopy& prepared) {
  if (prepared.file_->failed) {
    ::SetLastError(prepared.file_->error);
    return false;
  }
  return NameCopyFile(prepared.file_.get());
}

}  // namespace burnstage
