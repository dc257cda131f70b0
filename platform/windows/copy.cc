// The file copies over the wide Win32 functions: content into a hidden new
// file made to be deleted when it closes, then a link under the final name,
// so that a copy is whole or absent at any path length and at any moment
// the process may end.

#include <windows.h>

#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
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

// Gives the open file `file`, made to be deleted when it closes, the
// further name `name`, a system path, failing with ERROR_ALREADY_EXISTS when
// that is taken: when the file closes, only the name it was made by goes.
bool LinkOpenFile(HANDLE file, const std::wstring& name) {
  // The system's own name of an extended-length path: \\?\ becomes \??\.
  if (name.rfind(L"\\\\?\\", 0) != 0) {
    ::SetLastError(ERROR_NOT_SUPPORTED);
    return false;
  }
  const std::wstring object_name = L"\\??\\" + name.substr(4);
  const size_t name_bytes = object_name.size() * sizeof(wchar_t);
  // FILE_LINK_INFORMATION ends in the first character of the name.
  std::vector<std::max_align_t> storage(
      (offsetof(FILE_LINK_INFORMATION, FileName) + name_bytes) / sizeof(std::max_align_t) + 1);
  auto* link = reinterpret_cast<FILE_LINK_INFORMATION*>(storage.data());
  link->ReplaceIfExists = FALSE;
  link->RootDirectory = nullptr;
  link->FileNameLength = static_cast<ULONG>(name_bytes);
  std::memcpy(link->FileName, object_name.c_str(), name_bytes);
  IO_STATUS_BLOCK status_block{};
  constexpr auto kFileLinkInformation = static_cast<FILE_INFORMATION_CLASS>(11);
  const NTSTATUS status = ::NtSetInformationFile(
      file, &status_block, link, static_cast<ULONG>(storage.size() * sizeof storage[0]),
      kFileLinkInformation);
  if (status >= 0) return true;
  ::SetLastError(::RtlNtStatusToDosError(status));
  return false;
}

// True when `error`, of a file made to be deleted when it closes or of a
// link to one, tells that the file system has no such thing (FAT, some
// shares), rather than that this file failed.
bool FileSystemRefuses(DWORD error) {
  return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ||
         error == ERROR_INVALID_PARAMETER;
}

// Set once a file system has refused a link to a file made to be deleted
// when it closes: the copies after it are made the way that file systems
// without links allow, marked after they are made.
std::atomic<bool> links_refused{false};

// The copies made that way whose file may exist unmarked: counted from
// before the file is made until it is marked or gone, so that the end of
// the run can wait for them. Once `unmarked_ended` is set, none is begun.
std::mutex unmarked_mutex;
std::condition_variable unmarked_changed;
int unmarked_in_flight = 0;
bool unmarked_ended = false;

// Counts one copy whose file may be unmarked while the object lives, if
// copies are not ended; `begun()` tells which.
class UnmarkedFile {
 public:
  UnmarkedFile() {
    const std::lock_guard<std::mutex> lock(unmarked_mutex);
    begun_ = !unmarked_ended;
    if (begun_) ++unmarked_in_flight;
  }
  UnmarkedFile(const UnmarkedFile&) = delete;
  UnmarkedFile& operator=(const UnmarkedFile&) = delete;
  ~UnmarkedFile() {
    if (!begun_) return;
    const std::lock_guard<std::mutex> lock(unmarked_mutex);
    --unmarked_in_flight;
    unmarked_changed.notify_all();
  }
  bool begun() const { return begun_; }

 private:
  bool begun_ = false;
};

// What became of the hidden file that a copy is written into.
enum class PendingFile {
  kMadeToGo,  // made to be deleted when it closes: named by a link
  kMarked,    // made, then marked to be deleted: named by a rename
  kUnmarked,  // made, but the file system refuses the mark; removed again
  kFailed,    // not made
};

// Creates a new hidden file beside `target`, a system path, open for
// writing and to be deleted when it closes, which the system also does
// when the process dies, so that it never outlives the process unless it
// has its final name, and sets `file` to it. Where the file system refuses
// such a file or a link to one, the file is made and then marked, the
// window between the two held by an UnmarkedFile. Its name is unique by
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
  const auto fail_as_taken = [] {
    if (::GetLastError() == ERROR_FILE_EXISTS) ::SetLastError(ERROR_ALREADY_EXISTS);
    return PendingFile::kFailed;
  };
  if (!links_refused.load()) {
    UniqueHandle made(::CreateFileW(temp.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE,
                                    nullptr));
    if (made) {
      *file = std::move(made);
      return PendingFile::kMadeToGo;
    }
    if (!FileSystemRefuses(::GetLastError())) return fail_as_taken();
  }
  const UnmarkedFile unmarked;
  if (!unmarked.begun()) {
    ::SetLastError(ERROR_OPERATION_ABORTED);
    return PendingFile::kFailed;
  }
  UniqueHandle made(::CreateFileW(temp.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr));
  if (!made) return fail_as_taken();
  if (SetDeleteMark(made.get(), true)) {
    *file = std::move(made);
    return PendingFile::kMarked;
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
  bool named_by_link = false;  // made to be deleted when it closes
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
    case PendingFile::kMadeToGo:
      prepared->named_by_link = true;
      break;
    case PendingFile::kMarked:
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

// Gives the copy `prepared`, made to be deleted when it closes, its name by
// a link, as CopyFileA does, and closes it, which takes its hidden name
// away. Returns false on failure.
bool LinkCopyFile(PreparedCopy::File* prepared) {
  const std::wstring& target_path = prepared->target_path;
  UniqueHandle& copy = prepared->copy;
  if (!LinkOpenFile(copy.get(), target_path)) {
    DWORD error = ::GetLastError();
    if (!FileSystemRefuses(error)) {
      if (error == ERROR_ALREADY_EXISTS) error = ERROR_FILE_EXISTS;
      ::SetLastError(error);
      return copy.CloseAfterFailure();  // it goes as it closes
    }
    // No links here: this copy is made by the system, straight to its
    // name, and the copies after it are marked after they are made.
    links_refused.store(true);
    copy.CloseAfterFailure();
    if (::CopyFileW(prepared->source_path.c_str(), target_path.c_str(), TRUE) == 0) return false;
    detail::RememberFolderOf(target_path);
    return true;
  }
  // The source's own attributes, no longer hidden unless the source is;
  // read-only only once the hidden name is gone, which a read-only file
  // might keep.
  const DWORD read_only = prepared->attributes & FILE_ATTRIBUTE_READONLY;
  bool attributes_set =
      SetAttributesAndTime(copy.get(), prepared->attributes & ~read_only, prepared->last_write);
  const DWORD error = ::GetLastError();
  copy = UniqueHandle(INVALID_HANDLE_VALUE);  // the hidden name goes
  ::SetLastError(error);
  if (attributes_set && read_only != 0) {
    attributes_set = ::SetFileAttributesW(target_path.c_str(), prepared->attributes) != 0;
  }
  detail::RememberFolderOf(target_path);
  return attributes_set;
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
  if (prepared->named_by_link) return LinkCopyFile(prepared);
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

void EndCopiesInFlight() {
  constexpr auto kLongestWait = std::chrono::seconds(2);
  std::unique_lock<std::mutex> lock(unmarked_mutex);
  unmarked_ended = true;
  unmarked_changed.wait_for(lock, kLongestWait, [] { return unmarked_in_flight == 0; });
}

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
