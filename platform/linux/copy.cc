// The file copies over POSIX and Linux calls: content into an unnamed or
// hidden new file, then the final name, so that a copy is whole or absent.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <climits>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "common/errors.h"
#include "platform/copy.h"
#include "platform/durable_file.h"
#include "platform/errors.h"
#include "platform/linux/common.h"
#include "platform/linux/temporary_copy.h"
#include "platform/linux/unnamed_copy.h"
#include "platform/paths.h"

namespace burnstage {

using detail::CopyUnderTemporaryName;
using detail::Fail;
using detail::FailWithErrno;
using detail::FailWithErrnoInFolder;
using detail::FillUnnamedFile;
using detail::FolderOf;
using detail::NameOf;
using detail::NameUnnamedFile;
using detail::TargetFolder;

namespace {

// Opens the file `name`, relative to the folder `folder`, links followed,
// for reading into `in` and sets `status` to its status. The name is opened
// as a path only (O_PATH), which opens nothing: no FIFO is joined, no device
// touched. The type is checked on that descriptor, and only then is the very
// file it reached opened for reading, through the descriptor's /proc entry,
// so that nothing is opened that was not checked, whatever takes the name
// meanwhile: the entry relative to `entries`, the folder /proc/self/fd held
// open, or by its whole path where `entries` is AT_FDCWD. A file that is not
// a regular one is refused. Returns false on failure.
bool OpenRegularFile(int folder, const char* name, int entries, UniqueFd* in, struct stat* status) {
  const UniqueFd path(openat(folder, name, O_PATH | O_CLOEXEC));
  if (!path) return FailWithErrno();
  if (fstat(path.get(), status) != 0) return FailWithErrno();
  if (!S_ISREG(status->st_mode)) return Fail(kErrorAccessDenied);
  const Text entry = entries == AT_FDCWD ? DescriptorPath(path.get()) : std::to_string(path.get());
  in->reset(openat(entries, entry.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  return *in ? true : FailWithErrno();
}

// True when `now`, the status of a source path, is that of the file whose
// status was `read` when its copy was made: the same file, neither written
// nor changed since.
bool SameFileUnchanged(const struct stat& now, const struct stat& read) {
  return now.st_dev == read.st_dev && now.st_ino == read.st_ino && now.st_size == read.st_size &&
         now.st_mtim.tv_sec == read.st_mtim.tv_sec && now.st_mtim.tv_nsec == read.st_mtim.tv_nsec &&
         now.st_ctim.tv_sec == read.st_ctim.tv_sec && now.st_ctim.tv_nsec == read.st_ctim.tv_nsec;
}

}  // namespace

// A prepared copy: the filled unnamed file, or the opened source where the
// file is copied under a temporary name when it is named, or the code of a
// failure.
struct PreparedCopy::File {
  explicit File(const Text& file_name) : name(file_name) {}

  const Text name;
  TargetFolder* made_in = nullptr;  // where `out` was made
  UniqueFd out{-1};
  UniqueFd in{-1};        // when copy_when_named
  struct stat source {};  // of the source, as the copy opened it
  // How the source was reached: `source_name` relative to the descriptor
  // `source_folder` (AT_FDCWD for a whole path), and opened through
  // `entries` (OpenRegularFile).
  int source_folder = AT_FDCWD;
  Text source_name;
  int entries = AT_FDCWD;
  bool copy_when_named = false;
  bool failed = false;
  uint32_t error = 0;
};

PreparedCopy::PreparedCopy() = default;
PreparedCopy::PreparedCopy(PreparedCopy&& other) noexcept = default;
PreparedCopy& PreparedCopy::operator=(PreparedCopy&& other) noexcept = default;
PreparedCopy::~PreparedCopy() = default;

bool PreparedCopy::failed() const { return file_ && file_->failed; }

uint64_t PreparedCopy::source_size() const {
  return file_ && !file_->failed ? static_cast<uint64_t>(file_->source.st_size) : 0;
}

namespace {

// Prepares the copy of the file `source_name`, relative to the folder
// `source_folder`, opened through `entries` (OpenRegularFile), into
// `target`, as FolderCopy::Prepare does, in `file`. Returns false on
// failure.
bool PrepareInto(int source_folder, const char* source_name, int entries, TargetFolder& target,
                 PreparedCopy::File* file) {
  UniqueFd in(-1);
  struct stat source = {};
  if (!OpenRegularFile(source_folder, source_name, entries, &in, &source)) return false;
  using Making = TargetFolder::Making;
  file->made_in = &target;
  file->source = source;
  const Making making = target.LearnMaking(source.st_mode & 0777, &file->out);
  if (making == Making::kUnknown) return false;
  if (making == Making::kTemporaryName) {
    file->copy_when_named = true;
    file->in.reset(in.release());
    return true;
  }
  if (!file->out) {
    file->out = MakeUnnamedFile(target.fd(), ".", source.st_mode & 0777);
    if (!file->out) return FailWithErrnoInFolder();
  }
  return FillUnnamedFile(in.get(), source, file->out.get(), target);
}

// Copies the file `source_name`, relative to the folder `source_folder`, to
// `name` in `target`, as CopyFileA does, under a temporary name first where
// the folder has no unnamed files.
bool CopyIntoFolder(int source_folder, const char* source_name, TargetFolder& target,
                    const Text& name) {
  PreparedCopy::File file(name);
  if (!PrepareInto(source_folder, source_name, AT_FDCWD, target, &file)) return false;
  if (!file.copy_when_named) return NameUnnamedFile(file.out.get(), target, name);
  return CopyUnderTemporaryName(file.in.get(), file.source, target, name);
}

}  // namespace

void CheckCopiesCanBeMade() {
  // The folder of the descriptors' entries that OpenRegularFile reopens.
  const UniqueFd entries(open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!entries) throw MessageError("Staging needs the /proc file system mounted");
}

bool CopyFileA(const Text& existing, const Text& target) {
  if (HoldsNulByte(existing) || HoldsNulByte(target)) {
    return Fail(kErrorInvalidName);
  }
  TargetFolder folder(FolderOf(target));
  return CopyIntoFolder(AT_FDCWD, existing.c_str(), folder, NameOf(target));
}

struct FolderCopy::Folders {
  Folders(const Text& source_folder, const Text& target_folder, TargetFolder* holding)
      : source_path(source_folder.empty() ? "." : source_folder),
        target(target_folder),
        preparing_in(holding != nullptr ? holding : &target) {}

  // Tells how the file `name` of the source folder is reached, in `file`:
  // the first file of the copy by its whole path (the source folder's path,
  // "/" and `name`, from the current folder), and its /proc entry by its
  // whole path too, so that a folder of one file costs no descriptor of its
  // own, unless that path is too long for the system (PATH_MAX); every later
  // one by `name` relative to the source folder, and its entry relative to
  // /proc/self/fd, both of which the second file opens, once for every
  // thread that copies from it. Returns false on failure, which a later
  // call tries again.
  bool FindSource(const Text& name, PreparedCopy::File* file) {
    const std::lock_guard<std::mutex> lock(opening);
    if (!source) {
      if (HoldsNulByte(source_path) || HoldsNulByte(target.path())) {
        return Fail(kErrorInvalidName);
      }
      if (!first_reached) {
        first_reached = true;
        Text whole = source_path.back() == '/' ? source_path + name : source_path + "/" + name;
        if (whole.size() < PATH_MAX) {
          file->source_folder = AT_FDCWD;
          file->source_name = std::move(whole);
          return true;
        }
      }
      UniqueFd opened(open(source_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!opened) return FailWithErrno();
      entries.reset(open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!entries) return FailWithErrno();
      source.reset(opened.release());
    }
    file->source_folder = source.get();
    file->source_name = name;
    file->entries = entries.get();
    return true;
  }

  // Prepares the copy of `name` in the folder `folder`.
  PreparedCopy PrepareIn(TargetFolder& folder, const Text& name) {
    PreparedCopy prepared;
    prepared.file_ = std::make_unique<PreparedCopy::File>(name);
    PreparedCopy::File& file = *prepared.file_;
    if (HoldsNulByte(name)) {
      Fail(kErrorInvalidName);
    } else if (FindSource(name, &file) && PrepareInto(file.source_folder, file.source_name.c_str(),
                                                      file.entries, folder, &file)) {
      return prepared;
    }
    file.failed = true;
    file.error = GetLastError();
    file.out.reset(-1);
    file.in.reset(-1);
    return prepared;
  }

  const Text source_path;
  std::mutex opening;  // guards `source`, `entries` and `first_reached`
  UniqueFd source{-1};
  UniqueFd entries{-1};        // /proc/self/fd, opened with `source`
  bool first_reached = false;  // a file was reached by its whole path
  TargetFolder target;
  TargetFolder* const preparing_in;  // `target`, or the folder of another
};

FolderCopy::FolderCopy(const Text& source, const Text& target)
    : folders_(std::make_unique<Folders>(source, target, nullptr)) {}

FolderCopy::FolderCopy(const Text& source, const Text& target, FolderCopy& holding)
    : folders_(std::make_unique<Folders>(source, target, &holding.folders_->target)) {}

FolderCopy::~FolderCopy() = default;

bool FolderCopy::Copy(const Text& name) {
  PreparedCopy prepared = folders_->PrepareIn(folders_->target, name);
  return Name(prepared);
}

PreparedCopy FolderCopy::Prepare(const Text& name) {
  return folders_->PrepareIn(*folders_->preparing_in, name);
}

bool FolderCopy::CanName(const PreparedCopy& prepared, std::optional<uint64_t>* source_size) {
  const PreparedCopy::File& file = *prepared.file_;
  if (file.failed) return false;
  struct stat now;
  if (fstatat(file.source_folder, file.source_name.c_str(), &now, 0) != 0) return false;
  if (source_size != nullptr) *source_size = static_cast<uint64_t>(now.st_size);
  if (!SameFileUnchanged(now, file.source)) return false;
  TargetFolder& target = folders_->target;
  return file.made_in == &target ||
         (!file.copy_when_named && target.TakesFilesMadeIn(*file.made_in));
}

bool FolderCopy::Name(const PreparedCopy& prepared) {
  const PreparedCopy::File& file = *prepared.file_;
  if (file.failed) return Fail(file.error);
  TargetFolder& target = folders_->target;
  if (file.made_in != &target &&
      (file.copy_when_named || !target.TakesFilesMadeIn(*file.made_in))) {
    return Copy(file.name);
  }
  if (!file.copy_when_named) {
    return NameUnnamedFile(file.out.get(), target, file.name);
  }
  return CopyUnderTemporaryName(file.in.get(), file.source, target, file.name);
}

bool CopiesCanBePreparedInAnotherFolder() { return true; }

void EndCopiesInFlight() {}

}  // namespace burnstage
